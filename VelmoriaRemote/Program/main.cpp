// velmoria-remote: shares this computer's screen and shows other computers'.
// Runs once per user and display; a later start hands its link (or the wish
// to see the main window) to the running one and ends.
#include <QApplication>
#include <QGuiApplication>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaRemote/App/QuitSignals.h"
#include "VelmoriaRemote/App/RemoteApp.h"
#include "VelmoriaRemote/App/SingleInstance.h"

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
  const std::string whyNot = whyNoDisplay();
  if (!whyNot.empty()) {
    std::fprintf(stderr, "velmoria-remote: %s\n", whyNot.c_str());
    return 1;
  }
  // An X11 program: on a desktop that offers another window system too, Qt
  // goes through the X display all the same.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);

  QApplication application(argc, argv);
  QApplication::setApplicationName("velmoria-remote");
  QApplication::setApplicationDisplayName(velmoria::RemoteApp::mainWindowTitle);
  QGuiApplication::setDesktopFileName(QString::fromUtf8(velmoria::RemoteApp::bundleIdentifier.data(),
                                                        velmoria::RemoteApp::bundleIdentifier.size()));
  // The menu-bar item keeps the application running with every window closed.
  QApplication::setQuitOnLastWindowClosed(false);
  // Ended by the session or the user's terminal: quit as the Quit command
  // does, so that sharing stops, viewings close, the keep-awake hold is given
  // back and the single-instance socket goes.
  const velmoria::QuitSignals quitSignals([](int signal) {
    velmoria::platform::Logger("app").info(signal == SIGINT ? "Quitting on SIGINT" : "Quitting on SIGTERM");
    QCoreApplication::quit();
  });

  const velmoria::SingleInstance::Request request =
      velmoria::SingleInstance::requestFromArguments(application.arguments().mid(1));
  const QString name = velmoria::SingleInstance::socketName(geteuid(), qEnvironmentVariable("DISPLAY"));
  if (velmoria::SingleInstance::forward(name, request)) return 0;

  // Listening before the application is built: requests are read in the
  // event loop only, when the application is there.
  std::unique_ptr<velmoria::RemoteApp> app;
  velmoria::SingleInstance instance([&app](const velmoria::SingleInstance::Request& next) {
    if (app) app->handle(next);
  });
  if (instance.listen(name)) {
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
