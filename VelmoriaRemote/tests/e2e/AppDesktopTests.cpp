// The program's presence on a desktop, as a user meets it, on one computer
// of the end-to-end rig, under a real window manager (openbox) and without
// one: with no tray host, closing the main window quits the program unless
// this computer is shared, when it is minimised instead, and the tray
// setting says that the window stands for the program; a tray host coming
// up takes over as the program's presence and, going away, hands back to the
// main window; Ctrl+Q quits from the window's menu and from the add-device
// sheet; windows carry the
// program's icon; a link opened with `gio open` reaches the program,
// running or not, through the desktop entry scripts/register-desktop puts in
// place; and where the desktop cannot open Help's documents (xdg-open finds
// no program for HTML, or there is no xdg-open) a message says where they
// are. Screenshots of each step go to the artefacts folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaPlatform/TestSupport/TestFiles.h"
#include "VelmoriaRemote/tests/e2e/support/AccessibleDesktop.h"
#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"
#include "VelmoriaRemote/tests/e2e/support/ScenarioSteps.h"
#include "VelmoriaRemote/tests/e2e/support/TwoComputers.h"

namespace velmoria::apptest {
namespace {

constexpr const char* programWindowTitle = "^Velmoria Remote$";
// What the tray setting says, with a tray host and without one.
constexpr const char* trayDetail = "Show Velmoria Remote in the system tray.";
constexpr const char* noTrayNotice =
    "This desktop shows no system tray, so this window stands for Velmoria Remote: closing it quits the "
    "program unless sharing is on.";

class AppDesktop : public TwoComputers, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TwoComputers::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"openbox", "trayer", "gio", "xprop", "update-desktop-database"}) {
      const CommandResult found = runCapturing({"sh", "-c", "command -v \"$0\"", tool});
      if (!found.exited || found.status != 0) GTEST_SKIP() << tool << " is not installed";
    }
    if (underWindowManager()) {
      windowManager_ = host_->launch({"openbox", "--sm-disable"}, "openbox");
      ASSERT_TRUE(waitFor([&] {
        return host_->run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
               std::string::npos;
      })) << "openbox did not take the screen";
    }
  }

  void TearDown() override {
    program_.reset();
    tray_.reset();
    windowManager_.reset();
    TwoComputers::TearDown();
  }

  bool underWindowManager() const { return GetParam(); }

  // Starts the program, with `environment` ("NAME=value") added to the
  // computer's.
  std::unique_ptr<testsupport::ChildProcess> start(const std::string& log,
                                                   const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> argv = {"env", "VELMORIA_LOG=info"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(VELMORIA_REMOTE_PROGRAM);
    return host_->launch(argv, log);
  }

  std::string logOf(const std::string& log) const {
    return testsupport::readText(artefacts_ / ("host-" + log + ".log"));
  }

  bool logSays(const std::string& log, const std::string& line) const {
    return waitFor([&] { return logOf(log).find(line) != std::string::npos; }, std::chrono::seconds(30));
  }

  std::optional<std::string> mainWindow() const {
    std::optional<std::string> window;
    waitFor([&] { return (window = findWindow(*host_, programWindowTitle)).has_value(); },
            std::chrono::seconds(60));
    // A window manager takes a new window over a little later (its WM_STATE
    // tells); until then it does not act on the window's requests.
    if (window && underWindowManager())
      waitFor([&] { return property(*window, "WM_STATE").find("window state") != std::string::npos; });
    return window;
  }

  // `gio open` as a user types it; what it starts keeps none of the test's
  // pipes.
  int openWithGio(const std::string& link) const {
    const CommandResult opened = host_->run({"sh", "-c", "exec gio open \"$0\" >/dev/null 2>&1", link});
    return opened.exited ? opened.status : -1;
  }

  std::string property(const std::string& window, const std::string& name) const {
    return host_->run({"xprop", "-id", window, name}).output;
  }

  std::unique_ptr<testsupport::ChildProcess> windowManager_;
  std::unique_ptr<testsupport::ChildProcess> tray_;
  std::unique_ptr<testsupport::ChildProcess> program_;
};

TEST_P(AppDesktop, WithoutATrayTheMainWindowIsTheProgramAndATrayHostTakesOverWhileItIsThere) {
  std::string whyNot;
  const std::unique_ptr<AccessibleDesktop> desktop = AccessibleDesktop::start(*host_, &whyNot);
  if (!desktop) GTEST_SKIP() << whyNot;
  const std::vector<unsigned> labels = {AccessibleDesktop::label};

  // No tray host: closing the main window of a computer that shares nothing
  // ends the program, and the tray setting says so.
  program_ = start("program");
  std::optional<std::string> window = mainWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(logSays("program", "The desktop has no tray"));
  EXPECT_TRUE(desktop->waitToShow(noTrayNotice, labels)) << desktop->describe();
  EXPECT_FALSE(desktop->find(trayDetail, labels));
  // The window carries the program's icon.
  const std::string icon = property(*window, "_NET_WM_ICON");
  EXPECT_EQ(icon.find("not found"), std::string::npos) << icon;
  EXPECT_NE(icon.find("Icon"), std::string::npos) << icon;
  keepScreens("1-no-tray");
  ASSERT_TRUE(closeWindow(*host_, *window));
  EXPECT_TRUE(waitFor([&] { return !program_->running(); })) << "the program went on without a window";

  // Sharing on: closing minimises the window, and the program goes on.
  std::filesystem::create_directories(host_->home() / ".config/velmoria-remote");
  std::ofstream(host_->home() / ".config/velmoria-remote/defaults.json") << "{\"remote.enabled\": true}\n";
  program_ = start("program-sharing");
  ASSERT_TRUE(window = mainWindow());
  ASSERT_TRUE(closeWindow(*host_, *window));
  EXPECT_TRUE(logSays("program-sharing", "The main window is minimised"));
  if (underWindowManager()) {
    EXPECT_TRUE(waitFor([&] { return property(*window, "WM_STATE").find("Iconic") != std::string::npos; }))
        << property(*window, "WM_STATE");
  }
  EXPECT_TRUE(program_->running());
  keepScreens("2-minimised-while-sharing");

  // A tray host comes up: the tray item shows, and closing the main window
  // leaves the program running in the tray.
  tray_ = host_->launch({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                         "120", "--heighttype", "pixel", "--height", "28", "--SetDockType", "true"},
                        "trayer");
  EXPECT_TRUE(logSays("program-sharing", "The tray item is the program's presence"));
  keepScreens("3-tray-up");
  ASSERT_EQ(host_->run({VELMORIA_REMOTE_PROGRAM}).status, 0);  // a later start brings the window up
  ASSERT_TRUE(window = mainWindow());
  EXPECT_TRUE(desktop->waitToShow(trayDetail, labels)) << desktop->describe();
  EXPECT_FALSE(desktop->find(noTrayNotice, labels));
  ASSERT_TRUE(closeWindow(*host_, *window));
  EXPECT_TRUE(waitFor([&] { return !findWindow(*host_, programWindowTitle).has_value(); }));
  EXPECT_TRUE(program_->running());
  keepScreens("4-in-the-tray");

  // The tray host goes: the main window comes back as the program's
  // presence.
  tray_->stop();
  EXPECT_TRUE(logSays("program-sharing", "The desktop's tray went away"));
  ASSERT_TRUE(window = mainWindow()) << "no main window after the tray went";
  EXPECT_TRUE(desktop->waitToShow(noTrayNotice, labels)) << desktop->describe();
  keepScreens("5-tray-gone");

  // Ctrl+Q in the main window quits.
  ASSERT_TRUE(focusWindow(*host_, *window));
  ASSERT_TRUE(pressKeys(*host_, "ctrl+q"));
  EXPECT_TRUE(waitFor([&] { return !program_->running(); })) << "Ctrl+Q did not quit";
}

TEST_P(AppDesktop, CtrlQQuitsFromTheAddDeviceSheet) {
  std::string whyNot;
  const std::unique_ptr<AccessibleDesktop> desktop = AccessibleDesktop::start(*host_, &whyNot);
  if (!desktop) GTEST_SKIP() << whyNot;
  std::filesystem::create_directories(host_->home() / ".config/velmoria-remote");
  std::ofstream(host_->home() / ".config/velmoria-remote/defaults.json") << "{\"remote.enabled\": true}\n";
  program_ = start("program");
  ASSERT_TRUE(mainWindow());
  ASSERT_TRUE(pressButton(*host_, *desktop, "Add Device", &whyNot)) << whyNot;
  std::optional<std::string> sheet;
  ASSERT_TRUE(waitFor([&] { return (sheet = findWindow(*host_, "^Add Device$")).has_value(); },
                      std::chrono::seconds(30)));
  EXPECT_TRUE(desktop->waitToShow("Copy Link", pressableRoles())) << desktop->describe();
  keepScreens("1-add-device");
  ASSERT_TRUE(focusWindow(*host_, *sheet));
  ASSERT_TRUE(pressKeys(*host_, "ctrl+q"));
  EXPECT_TRUE(waitFor([&] { return !program_->running(); })) << "Ctrl+Q in the sheet did not quit";
}

TEST_P(AppDesktop, ALinkOpenedWithGioOpenReachesTheProgramRunningOrNot) {
  // The desktop entry, the icon and the default handler, as scripts/run
  // puts them in place.
  const std::filesystem::path built = std::filesystem::path(VELMORIA_REMOTE_PROGRAM).parent_path();
  const CommandResult registered = host_->run({"bash", VELMORIA_REGISTER_DESKTOP, built.string()});
  ASSERT_EQ(registered.status, 0) << registered.output;
  const std::string link = "com.velmoria.remote://connect#not-an-invitation";

  // Running: the link is handed to it.
  program_ = start("program");
  ASSERT_TRUE(mainWindow());
  EXPECT_EQ(openWithGio(link), 0);
  EXPECT_TRUE(logSays("program", "A link goes to the viewer window"));
  keepScreens("1-link-to-the-running-program");
  program_->stop();
  ASSERT_TRUE(waitFor([&] { return !findWindow(*host_, programWindowTitle).has_value(); }));

  // Not running: the desktop starts it with the link, and its main window
  // says why it opens nothing. Quit from the window, as it is not the
  // test's own child.
  EXPECT_EQ(openWithGio(link), 0);
  const std::optional<std::string> window = mainWindow();
  ASSERT_TRUE(window) << "gio open did not start the program";
  keepScreens("2-link-started-the-program");
  ASSERT_TRUE(focusWindow(*host_, *window));
  ASSERT_TRUE(pressKeys(*host_, "ctrl+q"));
  EXPECT_TRUE(waitFor([&] { return !findWindow(*host_, programWindowTitle).has_value(); }));
}

TEST_P(AppDesktop, HelpSaysWhereADocumentIsWhenTheDesktopCannotOpenIt) {
  std::string whyNot;
  const std::unique_ptr<AccessibleDesktop> desktop = AccessibleDesktop::start(*host_, &whyNot);
  if (!desktop) GTEST_SKIP() << whyNot;
  // The documents as the built program finds them, beside it.
  const std::filesystem::path shared =
      (std::filesystem::path(VELMORIA_REMOTE_PROGRAM).parent_path() / ".." / "share" / "velmoria-remote")
          .lexically_normal();
  const std::filesystem::path noPrograms = host_->folder() / "no-programs";
  std::filesystem::create_directories(noPrograms);

  struct Case {
    const char* what;
    std::vector<std::string> environment;
    const char* opener;  // what the log says of the opener
  };
  const Case cases[] = {
      // xdg-open is there, but no program for HTML: no desktop entry for it
      // in the desktop's data folders, and the one browser the environment
      // names (whatever this machine has) fails.
      {"no program for HTML",
       {"XDG_DATA_DIRS=" + noPrograms.string(), "BROWSER=false"},
       "xdg-open ended with status 3"},
      {"no xdg-open", {"PATH=" + noPrograms.string()}, "xdg-open is not on PATH"},
  };
  struct Item {
    std::vector<std::string> keys;  // from the open Help menu
    const char* document;
  };
  const Item items[] = {{{"Return"}, "user-guide.html"}, {{"Down", "Return"}, "privacy.html"}};
  int step = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = std::string("program-") + (c.environment.size() == 1 ? "no-opener" : "no-html");
    program_ = start(log, c.environment);
    const std::optional<std::string> window = mainWindow();
    ASSERT_TRUE(window);
    for (const Item& item : items) {
      SCOPED_TRACE(item.document);
      const std::string where = (shared / item.document).string();
      ASSERT_TRUE(focusWindow(*host_, *window));
      ASSERT_TRUE(pressKeys(*host_, "alt+h"));
      ASSERT_TRUE(desktop->waitToShow("Privacy Note")) << desktop->describe();
      for (const std::string& key : item.keys) ASSERT_TRUE(pressKeys(*host_, key));
      std::optional<std::string> message;
      EXPECT_TRUE(
          waitFor([&] { return (message = findWindow(*host_, "^Cannot Open the Document$")).has_value(); },
                  std::chrono::seconds(30)))
          << "no message on " << logOf(log);
      EXPECT_TRUE(
          desktop->waitToShow("No application on this computer opens it. You can find it here:\n" + where,
                              {AccessibleDesktop::label}))
          << desktop->describe();
      EXPECT_TRUE(logSays(log, c.opener)) << logOf(log);
      keepScreens(std::to_string(step++) + "-" + (c.environment.size() == 1 ? "no-opener-" : "no-html-") +
                  item.document);
      if (!message) continue;
      ASSERT_TRUE(focusWindow(*host_, *message));
      ASSERT_TRUE(pressKeys(*host_, "Return"));
      EXPECT_TRUE(waitFor([&] { return !findWindow(*host_, "^Cannot Open the Document$").has_value(); }));
    }
    program_->stop();
    ASSERT_TRUE(waitFor([&] { return !findWindow(*host_, programWindowTitle).has_value(); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, AppDesktop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("UnderOpenbox")
                                             : std::string("WithoutAWindowManager");
                         });

}  // namespace
}  // namespace velmoria::apptest
