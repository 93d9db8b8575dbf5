#pragma once

// What the keyring tests of the windows share: a pairing through a real
// host's invitation, and reading the windows as a person does.

#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaMirrorScreen/Status/StatusContent.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"
#include "VelmoriaRemote/tests/keyring-x11/support/KeyringDesk.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria::keyringtest {

using namespace std::chrono_literals;

// The titles of the rows a form section shows now.
inline std::vector<QString> shownTitles(const ui::MacFormSection& section) {
  std::vector<QString> titles;
  for (QWidget* row : section.card()->shownRows())
    if (auto* formRow = qobject_cast<ui::MacFormRow*>(row)) titles.push_back(formRow->title());
  return titles;
}

// A real host session on its own X server that invites a viewer and
// accepts the pairing, storing it with `listener`; it notes when the viewer
// asks it to forget the pair.
struct InvitingHost {
  explicit InvitingHost(const std::string& display)
      : host(display, std::nullopt, MirrorHostSession::Pairing{Bytes(16, 0x5A), 60s}) {
    host.storePairsWith(listener);
    host.onUnpair([this](const Bytes&) { unpaired = true; });
  }

  livetest::TestPairListener listener;
  livetest::LiveHost host;
  std::atomic<bool> unpaired = false;
};

// Waits until the viewer window's status shows a problem, and gives it.
inline std::optional<screen::StatusContent> problemShown(const ViewingView& view,
                                                         std::chrono::milliseconds limit = 30s) {
  const auto problem = [&] {
    return view.screen()->statusView()->content().kind == screen::StatusContent::Kind::problem;
  };
  if (!QTest::qWaitFor(problem, int(limit.count()))) return std::nullopt;
  return view.screen()->statusView()->content();
}

}  // namespace velmoria::keyringtest
