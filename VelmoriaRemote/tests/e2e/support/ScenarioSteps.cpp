/*
 * Combines the accessibility bus, X tools and screenshots into the larger steps of a scenario.
 * Buttons are found by name on the accessibility bus but pressed with a real pointer click at
 * their centre. The picture check locates the viewer's window, works out where the host's screen
 * is drawn inside it, and compares that region with a screenshot of the host.
 */
#include "VelmoriaRemote/tests/e2e/support/ScenarioSteps.h"

#include <algorithm>

#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"
#include "VelmoriaRemote/tests/e2e/support/ScreenTools.h"

namespace velmoria::apptest {

using Role = AccessibleDesktop::Role;

const std::vector<unsigned>& pressableRoles() {
  static const std::vector<unsigned> roles = {Role::pushButton, Role::checkBox, Role::toggleButton};
  return roles;
}

std::unique_ptr<testsupport::ChildProcess> startProgram(const AppComputer& computer,
                                                        const std::string& program,
                                                        const std::vector<std::string>& arguments,
                                                        const std::string& log) {
  // env sets the log level for this program alone and then becomes the program, so the launched
  // process is the program itself.
  std::vector<std::string> argv = {"env", "VELMORIA_LOG=info", program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return computer.launch(argv, log);
}

CommandResult startProgramAgain(const AppComputer& computer, const std::string& program,
                                const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return computer.run(argv);
}

bool pressButton(const AppComputer& computer, const AccessibleDesktop& desktop, const std::string& name,
                 std::string* whyNot, std::chrono::milliseconds limit) {
  std::optional<AccessibleDesktop::Item> button;
  // Each round stores its find in button, so after success it holds the very item that was seen
  // enabled, and its extents are the ones clicked.
  const bool ready =
      waitFor([&] { return (button = desktop.find(name, pressableRoles())).has_value() && button->enabled; },
              {.limit = limit, .interval = std::chrono::milliseconds(200)});
  if (!ready) {
    *whyNot = "no button \"" + name + "\" to press on " + computer.name() + ":\n" + desktop.describe();
    return false;
  }
  const QPoint middle = button->extents.center();
  return clickAt(computer, middle.x(), middle.y());
}

// For a window of 800x600 at (0, 0) with bars down to row 59, the area starts at row 60 and is
// 800x540. A host screen of 1600x900 gives scales 0.5 and 0.6; the smaller one fits, so the
// picture is 800x450 and sits at (0, 105), with 45 rows free above and below.
std::optional<QRect> shownPicture(const AccessibleDesktop& viewer, const QRect& window, QSize hostSize) {
  int top = window.top();
  for (const AccessibleDesktop::Item& item : viewer.showing()) {
    if (item.role != Role::menuBar && item.role != Role::toolBar) continue;
    // The bars along the window's top edge, not another window's.
    if (!window.contains(item.extents.center()) || item.extents.top() > window.top() + 100) continue;
    // QRect::bottom() is the last row inside the rectangle, so the first free row is one further.
    // The maximum makes the order and number of bars irrelevant.
    top = std::max(top, item.extents.bottom() + 1);
  }
  const QRect area(window.left(), top, window.width(), window.bottom() + 1 - top);
  // Bars that reach the window's lower edge leave no area to draw in.
  if (area.width() <= 0 || area.height() <= 0) return std::nullopt;
  const double scale =
      std::min(double(area.width()) / hostSize.width(), double(area.height()) / hostSize.height());
  const QSize fitted(int(hostSize.width() * scale), int(hostSize.height() * scale));
  return QRect(area.x() + (area.width() - fitted.width()) / 2,
               area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

std::optional<double> pictureDifference(const AppComputer& host, const AppComputer& viewer,
                                        const AccessibleDesktop& viewerDesktop, const std::string& window) {
  const std::optional<QRect> placed = windowGeometry(viewer, window);
  if (!placed) return std::nullopt;
  const QImage hostScreen = screenshot(host);
  const QImage viewerScreen = screenshot(viewer);
  if (hostScreen.isNull() || viewerScreen.isNull()) return std::nullopt;
  // The host's size comes from its screenshot, so the fit follows the resolution the host has at
  // this moment.
  const std::optional<QRect> picture = shownPicture(viewerDesktop, *placed, hostScreen.size());
  if (!picture) return std::nullopt;
  return regionDifference(hostScreen, hostScreen.rect(), viewerScreen, *picture);
}

}  // namespace velmoria::apptest
