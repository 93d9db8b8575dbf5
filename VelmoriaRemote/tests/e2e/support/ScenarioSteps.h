#pragma once

// Steps of a person at one of the computers of an end-to-end run, read and
// done through the computer's accessibility bus and X tools: starting the
// program as the desktop does, pressing a button by what it says, and
// seeing the other computer's screen in the viewer window.

#include <QImage>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaRemote/tests/e2e/support/AccessibleDesktop.h"
#include "VelmoriaRemote/tests/e2e/support/AppComputer.h"
#include "VelmoriaRemote/tests/e2e/support/CommandRun.h"

namespace velmoria::apptest {

// The roles a button a person presses may have.
const std::vector<unsigned>& pressableRoles();

// Starts `program` on `computer` as the desktop would, with `arguments`;
// it logs into the artefacts as "<computer>-<log>.log".
std::unique_ptr<testsupport::ChildProcess> startProgram(const AppComputer& computer,
                                                        const std::string& program,
                                                        const std::vector<std::string>& arguments,
                                                        const std::string& log);

// A later start of `program`, run to its end: what a desktop does when a
// link is opened while the program runs.
CommandResult startProgramAgain(const AppComputer& computer, const std::string& program,
                                const std::vector<std::string>& arguments);

// Clicks the button called `name` once it shows and can be pressed; false
// (with what the screen shows in `whyNot`) when it never does.
bool pressButton(const AppComputer& computer, const AccessibleDesktop& desktop, const std::string& name,
                 std::string* whyNot, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Where in a viewer window (at `window` on `viewer`'s screen) the host's
// screen of `hostSize` is drawn: below the window's menu bar and toolbar,
// fitted and centred.
std::optional<QRect> shownPicture(const AccessibleDesktop& viewer, const QRect& window, QSize hostSize);

// How far the viewer window `window` on `viewer` is from showing `host`'s
// whole screen (0 = the same picture); none while it cannot be told.
std::optional<double> pictureDifference(const AppComputer& host, const AppComputer& viewer,
                                        const AccessibleDesktop& viewerDesktop, const std::string& window);

}  // namespace velmoria::apptest
