// velmoria-remote: shares this computer's screen and shows other computers'.
// Runs once per user and display; a later start hands its link (or the wish
// to see the main window) to the running one, waits until it is taken, and
// ends.
#include <QApplication>
#include <QGuiApplication>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/ProcessMemory.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaRemote/App/ConcealedArguments.h"
#include "VelmoriaRemote/App/InstanceClaim.h"
#include "VelmoriaRemote/App/ProgramIcon.h"
#include "VelmoriaRemote/App/QuitSignals.h"
#include "VelmoriaRemote/App/RemoteApp.h"
#include "VelmoriaRemote/App/SingleInstance.h"
#include "VelmoriaRemote/App/UntitledWindows.h"

namespace {

// Empty when the X display named by $DISPLAY answers; else why not, in a
// line for the user.
std::string whyNoDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0')
    return "no X display: set DISPLAY to this session's X display (XWayland's in a Wayland session)";
  const velmoria::platform::XServerConnection server = velmoria::platform::connectToXServer({});
  const bool failed = xcb_connection_has_error(server.connection) != 0;
  xcb_disconnect(server.connection);
  if (failed) return std::string("cannot open the X display ") + display + ": is the X session running?";
  return {};
}

}  // namespace

int main(int argc, char* argv[]) {
  // A link carries its session key: first of all it leaves the process's
  // arguments, where other users could read it (/proc/<pid>/cmdline). The
  // program reads the copy.
  velmoria::ConcealedArguments arguments(argc, argv);
  // Before any thread starts.
  velmoria::platform::limitMallocArenas();

  const std::string whyNot = whyNoDisplay();
  if (!whyNot.empty()) {
    std::fprintf(stderr, "velmoria-remote: %s\n", whyNot.c_str());
    return 1;
  }
  // An X11 program: on a desktop that offers another window system too, Qt
  // goes through the X display all the same.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);

  QApplication application(arguments.argc(), arguments.argv());
  QApplication::setApplicationName("velmoria-remote");
  // No application display name: Qt would append it to every window title,
  // and a viewer window is titled with the computer's name alone. Windows
  // without a title of their own take the program's name instead.
  const velmoria::UntitledWindows untitled(QString::fromUtf8(velmoria::RemoteApp::displayName));
  QGuiApplication::setDesktopFileName(QString::fromUtf8(velmoria::RemoteApp::bundleIdentifier.data(),
                                                        velmoria::RemoteApp::bundleIdentifier.size()));
  // Every window carries the application's icon.
  QApplication::setWindowIcon(velmoria::ProgramIcon::icon());
  // Ended by the session or the user's terminal: quit as the Quit command
  // does, so that sharing stops, viewings close, the keep-awake hold is given
  // back and the single-instance socket goes.
  const velmoria::QuitSignals quitSignals([](int signal) {
    velmoria::platform::Logger("app").info(signal == SIGINT ? "Quitting on SIGINT" : "Quitting on SIGTERM");
    QCoreApplication::quit();
  });

  const velmoria::SingleInstance::Request request =
      velmoria::SingleInstance::requestFromArguments(application.arguments().mid(1));

  // The claim decides which start runs; every other one hands its request
  // over and waits for it to be taken, also while the running one is busy.
  const QString name = velmoria::SingleInstance::socketName(geteuid(), qEnvironmentVariable("DISPLAY"));
  const QString lockFile = velmoria::InstanceClaim::lockFile(name);
  std::optional<velmoria::InstanceClaim> claim;
  if (velmoria::InstanceClaim::tryClaim(lockFile, claim) == velmoria::InstanceClaim::Outcome::heldElsewhere) {
    const auto handed = velmoria::SingleInstance::handOver(name, request, [&] {
      return velmoria::InstanceClaim::tryClaim(lockFile, claim) == velmoria::InstanceClaim::Outcome::claimed;
    });
    if (handed == velmoria::SingleInstance::Handover::delivered) return 0;
    if (handed == velmoria::SingleInstance::Handover::refused) {
      std::fprintf(stderr, "velmoria-remote: the running program did not take the request\n");
      return 1;
    }
    // The running one ended before it took the request: this start runs.
  }

  // Listening before the application is built: requests are read in the
  // event loop only, when the application is there.
  std::unique_ptr<velmoria::RemoteApp> app;
  velmoria::SingleInstance instance([&app](const velmoria::SingleInstance::Request& next) {
    if (app) app->handle(next);
  });
  if (claim && instance.listen(name, *claim)) {
    velmoria::platform::Logger("app").info("Listening for later starts");
  } else {
    velmoria::platform::Logger("app").warning("Later starts of the program cannot reach this one");
  }
  app = velmoria::RemoteApp::create();
  if (request.link) app->handle(request);
  const int status = QApplication::exec();
  app.reset();
  return status;
}
