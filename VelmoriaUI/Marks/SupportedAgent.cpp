/*
 * Converts agents to raw values and display names, and raw values back to agents.
 */
#include "VelmoriaUI/Marks/SupportedAgent.h"

namespace velmoria::ui::SupportedAgents {

QString rawValue(SupportedAgent agent) {
  switch (agent) {
    case SupportedAgent::quill:
      return QStringLiteral("quill");
    case SupportedAgent::ledger:
      return QStringLiteral("ledger");
  }
  return {};
}

std::optional<SupportedAgent> fromRawValue(const QString& value) {
  // Searching through rawValue keeps both directions in step: a new agent needs its case there and
  // its entry in `allCases`, or it is never found.
  for (SupportedAgent agent : allCases)
    if (rawValue(agent) == value) return agent;
  return std::nullopt;
}

QString title(SupportedAgent agent) {
  switch (agent) {
    case SupportedAgent::quill:
      return QStringLiteral("Quill");
    case SupportedAgent::ledger:
      return QStringLiteral("Ledger");
  }
  return {};
}

}  // namespace velmoria::ui::SupportedAgents
