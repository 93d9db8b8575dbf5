#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmoria::ui {

// The coding tools the kit has marks for.
enum class SupportedAgent { quill, ledger };

namespace SupportedAgents {

// Every tool, in declaration order.
inline constexpr std::array<SupportedAgent, 2> allCases = {SupportedAgent::quill, SupportedAgent::ledger};

// "quill", "ledger".
QString rawValue(SupportedAgent agent);
// The tool whose raw value is exactly `rawValue` (case matters), or none.
std::optional<SupportedAgent> fromRawValue(const QString& rawValue);
// The tool's display name ("Quill", "Ledger"): a name, not looked up in a
// text table.
QString title(SupportedAgent agent);

}  // namespace SupportedAgents

}  // namespace velmoria::ui
