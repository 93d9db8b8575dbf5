/*
 * Builds the window, screen and sample values that screen tests work with. The constructor turns
 * the options into the screen's inputs, wires its callbacks to the rig's counters and puts the
 * screen and its toolbar into a main window. The free functions make device pairs and display
 * lists, and look into menus.
 */
#include "VelmoriaMirrorScreen/tests/x11/support/ScreenRig.h"

#include <QPushButton>

#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria::screentest {

MirrorDevicePair pairNamed(std::uint8_t tag) {
  MirrorDevicePair pair;
  // The tag fills all 16 bytes, so pairs with different tags have different ids, while mac is the
  // same for every pair.
  pair.id = Bytes(16, tag);
  pair.mac = Bytes(16, 0xAA);
  return pair;
}

MirrorDisplayList listOf(const std::vector<std::pair<std::uint32_t, std::string>>& displays,
                         std::uint32_t current, bool canShowAll) {
  MirrorDisplayList list;
  for (const auto& [id, name] : displays) {
    MirrorRemoteDisplay display;
    display.id = id;
    display.name = name;
    display.width = 640;
    display.height = 480;
    list.displays.push_back(display);
  }
  list.current = current;
  list.canShowAll = canShowAll;
  return list;
}

ScreenRig::ScreenRig(const Options& options) {
  window = std::make_unique<QMainWindow>();
  picture = new QWidget;
  screen::MirrorScreen::Inputs inputs;
  inputs.display = displayRig.display;
  inputs.macName = options.macName;
  inputs.canReconnect = options.canReconnect;
  inputs.isPreparing = options.isPreparing;
  inputs.failure = options.failure;
  // The callbacks hold the rig's address, so the rig must stay where it was built for as long as
  // the screen lives.
  inputs.start = [this] { ++starts; };
  inputs.connected = [this] { ++connecteds; };
  inputs.close = [this] { ++closes; };
  if (options.menuItems) inputs.menuItems = [](QMenu& menu) { menu.addAction(QStringLiteral("Forget…")); };
  inputs.problemActions = [this](bool canRetry) -> QWidget* {
    problemFlags.push_back(canRetry);
    return new QPushButton(QStringLiteral("Extra"));
  };
  screen = new screen::MirrorScreen(std::move(inputs), picture);
  window->setCentralWidget(screen);
  window->addToolBar(screen->toolbar());
  window->resize(800, 500);
}

ScreenRig::~ScreenRig() {
  // Deletes the screen along with the window that owns it, while the display rig and the counters
  // its callbacks use still exist.
  window.reset();
}

QStringList texts(const QMenu* menu) {
  QStringList result;
  for (const QAction* action : menu->actions())
    result << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return result;
}

QAction* actionStarting(const QMenu* menu, const QString& text) {
  // The first match in menu order wins; without one the result is null, which callers must check.
  for (QAction* action : menu->actions())
    if (action->text().startsWith(text)) return action;
  return nullptr;
}

}  // namespace velmoria::screentest
