// The program as a user starts it: without a display it says so in one line
// and ends with status 1; on a private X server a second start hands its
// link, or the wish to see the main window, to the first one and ends with
// status 0, also when the first one is busy or starts at the same moment;
// a link leaves the arguments before the program does anything else, and
// does not come back; SIGTERM or SIGINT ends it as its
// Quit command does. Each run has a home, configuration and
// runtime folder of its own, and buses nobody listens on (no keyring, no logind).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria {
namespace {

class RemoteProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "remote-program-tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    QDir(home_.path()).mkpath("runtime");
    QFile::setPermissions(home_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QProcessEnvironment environment(const std::string& display) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (!display.empty()) env.insert("DISPLAY", QString::fromStdString(display));
    env.insert("HOME", home_.path());
    env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    env.insert("XDG_DATA_HOME", home_.filePath("data"));
    env.insert("XDG_CACHE_HOME", home_.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
    const QString dead = "unix:path=" + home_.filePath("no-bus");
    env.insert("DBUS_SESSION_BUS_ADDRESS", dead);
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", dead);
    env.insert("PULSE_SERVER", "unix:" + home_.filePath("no-pulse"));
    env.insert("VELMORIA_LOG", "info");
    return env;
  }

  std::unique_ptr<QProcess> start(const std::string& display, const QStringList& arguments,
                                  const QString& program = VELMORIA_REMOTE_PROGRAM) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment(display));
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  // Waits until the process wrote `text` to its standard error; gives what
  // it wrote so far.
  static bool waitForLine(QProcess& process, QByteArray& written, const QByteArray& text) {
    const QDeadlineTimer deadline(60000);
    while (!written.contains(text)) {
      if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return false;
      process.waitForReadyRead(200);
      written += process.readAllStandardError();
    }
    return true;
  }

  static void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished(10000);
    }
  }

  // The program's sockets in the runtime folder of the runs.
  QStringList sockets() const {
    QStringList found;
    QDirIterator files(home_.filePath("runtime"), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (files.hasNext()) {
      const QString file = files.next();
      struct stat status {};
      if (::lstat(QFile::encodeName(file).constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
          files.fileName().startsWith("velmoria-remote-"))
        found << files.fileName();
    }
    return found;
  }

  QTemporaryDir home_;
};

TEST_F(RemoteProgramTest, WithoutADisplayItSaysSoInOneLineAndEnds) {
  struct Case {
    const char* what;
    std::string display;
    QString program;
    const char* says;
  };
  const char* noDisplay =
      "no X display: set DISPLAY to this session's X display (XWayland's in a Wayland session)";
  const Case cases[] = {
      {"no DISPLAY", "", VELMORIA_REMOTE_PROGRAM, noDisplay},
      {"a display nobody serves", ":4093", VELMORIA_REMOTE_PROGRAM, "cannot open the X display :4093"},
      {"the run script, no DISPLAY", "", VELMORIA_RUN_SCRIPT, noDisplay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto process = start(c.display, {}, c.program);
    ASSERT_TRUE(process->waitForFinished(30000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);  // no crash
    EXPECT_EQ(process->exitCode(), 1);
    const QByteArray said = process->readAllStandardError();
    EXPECT_TRUE(said.startsWith("velmoria-remote: ")) << said.toStdString();
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
  }
}

TEST_F(RemoteProgramTest, ASecondStartHandsItsRequestToTheFirst) {
  std::string whyNot;
  const auto xvfb = testsupport::XvfbServer::start(640, 480, &whyNot);
  if (!xvfb) GTEST_SKIP() << whyNot;

  auto first = start(xvfb->display(), {});
  QByteArray written;
  ASSERT_TRUE(waitForLine(*first, written, "Listening for later starts")) << written.toStdString();
  ASSERT_TRUE(waitForLine(*first, written, "main window is up")) << written.toStdString();

  auto second = start(xvfb->display(), {"com.velmoria.remote://connect#not-a-real-invitation"});
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
  EXPECT_TRUE(waitForLine(*first, written, "A link goes to the viewer window")) << written.toStdString();

  auto third = start(xvfb->display(), {});
  ASSERT_TRUE(third->waitForFinished(30000));
  EXPECT_EQ(third->exitCode(), 0) << third->readAllStandardError().toStdString();
  EXPECT_TRUE(waitForLine(*first, written, "The main window is brought up")) << written.toStdString();
  // Nothing of the link reaches the log.
  EXPECT_FALSE(written.contains("not-a-real-invitation")) << written.toStdString();

  EXPECT_EQ(first->state(), QProcess::Running);
  stop(*first);

  // The first one ended: the next start is the running one itself.
  auto next = start(xvfb->display(), {});
  QByteArray nextWritten;
  EXPECT_TRUE(waitForLine(*next, nextWritten, "Listening for later starts")) << nextWritten.toStdString();
  stop(*next);
}

// The first window titled `title` on `display`, by xdotool; empty when none.
QString windowTitled(const std::string& display, const QString& title) {
  QProcess search;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(display));
  search.setProcessEnvironment(env);
  search.start("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
  if (!search.waitForFinished(10000)) return {};
  return QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

// Asks `window` to close, as a window manager's close button does.
bool askToClose(const std::string& display, const QString& window) {
  xcb_connection_t* connection = platform::connectToXServer(display).connection;
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owned(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return false;
  const auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window.toUInt();
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return xcb_connection_has_error(connection) == 0;
}

TEST_F(RemoteProgramTest, WithoutATrayClosingTheMainWindowQuitsUnlessThisComputerIsShared) {
  std::string whyNot;
  const auto xvfb = testsupport::XvfbServer::start(640, 480, &whyNot);
  if (!xvfb) GTEST_SKIP() << whyNot;
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";

  // Nothing shared: the window's close ends the program.
  auto program = start(xvfb->display(), {});
  QByteArray written;
  ASSERT_TRUE(waitForLine(*program, written, "main window is up")) << written.toStdString();
  EXPECT_TRUE(written.contains("The desktop has no tray")) << written.toStdString();
  QString window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !(window = windowTitled(xvfb->display(), "Velmoria Remote")).isEmpty(); }, 30000));
  ASSERT_TRUE(askToClose(xvfb->display(), window));
  ASSERT_TRUE(program->waitForFinished(30000)) << "still running without a window";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);

  // Sharing on: the close minimises the window instead, and the program
  // goes on until Quit.
  QDir(home_.path()).mkpath("config/velmoria-remote");
  QFile defaults(home_.filePath("config/velmoria-remote/defaults.json"));
  ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
  defaults.write("{\"remote.enabled\": true}\n");
  defaults.close();
  program = start(xvfb->display(), {});
  written.clear();
  ASSERT_TRUE(waitForLine(*program, written, "main window is up")) << written.toStdString();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !(window = windowTitled(xvfb->display(), "Velmoria Remote")).isEmpty(); }, 30000));
  ASSERT_TRUE(askToClose(xvfb->display(), window));
  EXPECT_TRUE(waitForLine(*program, written, "The main window is minimised")) << written.toStdString();
  EXPECT_EQ(program->state(), QProcess::Running);
  // Quitting is not held up by the window that stays.
  ASSERT_EQ(::kill(static_cast<pid_t>(program->processId()), SIGTERM), 0);
  ASSERT_TRUE(program->waitForFinished(30000)) << "the quit was held up";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);
}

// What other users can read of a process's arguments.
QByteArray commandLineOf(const QProcess& process) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TEST_F(RemoteProgramTest, ALaterStartWaitsForABusyFirstOneAndNeverBecomesASecond) {
  std::string whyNot;
  const auto xvfb = testsupport::XvfbServer::start(640, 480, &whyNot);
  if (!xvfb) GTEST_SKIP() << whyNot;
  auto first = start(xvfb->display(), {});
  QByteArray written;
  ASSERT_TRUE(waitForLine(*first, written, "main window is up")) << written.toStdString();

  // The first one stops answering, as when its main thread waits for a
  // keyring prompt: a later start waits for it instead of running too.
  const pid_t firstId = static_cast<pid_t>(first->processId());
  ASSERT_EQ(::kill(firstId, SIGSTOP), 0);
  const QString link = "com.velmoria.remote://connect#a-busy-first-one";
  auto second = start(xvfb->display(), {link});
  QByteArray secondWritten;
  const bool waiting = waitForLine(*second, secondWritten, "does not answer yet; waiting for it");
  ::kill(firstId, SIGCONT);
  ASSERT_TRUE(waiting) << secondWritten.toStdString();
  EXPECT_FALSE(secondWritten.contains("Listening for later starts")) << secondWritten.toStdString();
  EXPECT_FALSE(secondWritten.contains("main window is up")) << secondWritten.toStdString();

  // Running again, the first one takes the link and the later start ends.
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
  EXPECT_TRUE(waitForLine(*first, written, "A link goes to the viewer window")) << written.toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);
  stop(*first);
}

TEST_F(RemoteProgramTest, StartsAtTheSameMomentLeaveOneRunning) {
  std::string whyNot;
  const auto xvfb = testsupport::XvfbServer::start(640, 480, &whyNot);
  if (!xvfb) GTEST_SKIP() << whyNot;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 3; ++i) starts.push_back(start(xvfb->display(), {}));
    // The ones that hand over end with 0; exactly one is left running.
    std::vector<QByteArray> written(starts.size());
    const QDeadlineTimer deadline(60000);
    const auto running = [&] {
      return std::count_if(starts.begin(), starts.end(),
                           [](const auto& p) { return p->state() != QProcess::NotRunning; });
    };
    while (running() > 1 && !deadline.hasExpired()) {
      for (std::size_t i = 0; i < starts.size(); ++i) {
        starts[i]->waitForFinished(50);
        written[i] += starts[i]->readAllStandardError();
      }
    }
    ASSERT_EQ(running(), 1);
    int listening = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      QProcess& process = *starts[i];
      if (process.state() == QProcess::NotRunning) {
        EXPECT_EQ(process.exitCode(), 0) << written[i].toStdString();
        EXPECT_FALSE(written[i].contains("Listening for later starts")) << written[i].toStdString();
      } else {
        listening += waitForLine(process, written[i], "Listening for later starts") ? 1 : 0;
        stop(process);
      }
    }
    EXPECT_EQ(listening, 1);
  }
}

TEST_F(RemoteProgramTest, AnInvitationLinkDoesNotStayInTheProgramsArguments) {
  std::string whyNot;
  const auto xvfb = testsupport::XvfbServer::start(640, 480, &whyNot);
  if (!xvfb) GTEST_SKIP() << whyNot;
  const QByteArray secret = "connect#eyJrZXkiOiJzZWNyZXQifQ";
  auto first = start(xvfb->display(), {"com.velmoria.remote://" + QString::fromLatin1(secret)});
  QByteArray written;
  ASSERT_TRUE(waitForLine(*first, written, "A link goes to the viewer window")) << written.toStdString();
  const QByteArray shown = commandLineOf(*first);
  EXPECT_TRUE(shown.startsWith(VELMORIA_REMOTE_PROGRAM)) << shown.toStdString();
  EXPECT_FALSE(shown.contains("connect#")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("eyJ")) << shown.toStdString();

  // A later start that waits for a busy first one does not show its link
  // either.
  const pid_t firstId = static_cast<pid_t>(first->processId());
  ASSERT_EQ(::kill(firstId, SIGSTOP), 0);
  auto second = start(xvfb->display(), {"com.velmoria.remote://" + QString::fromLatin1(secret) + "2"});
  QByteArray secondWritten;
  const bool waiting = waitForLine(*second, secondWritten, "waiting for it");
  const QByteArray secondShown = commandLineOf(*second);
  ::kill(firstId, SIGCONT);
  ASSERT_TRUE(waiting) << secondWritten.toStdString();
  EXPECT_FALSE(secondShown.contains("connect#")) << secondShown.toStdString();
  EXPECT_TRUE(second->waitForFinished(30000));
  stop(*first);
}

// The file the process runs: the launcher, and then the program proper
// that took its place.
std::string executableOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
}

std::string commandLineOf(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(8192, '\0');
  const ssize_t count = ::read(fd, text.data(), text.size());
  ::close(fd);
  text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return text;
}

TEST_F(RemoteProgramTest, AnInvitationLinkNeverReachesTheProgramsArguments) {
  std::string whyNot;
  const auto xvfb = testsupport::XvfbServer::start(640, 480, &whyNot);
  if (!xvfb) GTEST_SKIP() << whyNot;
  const std::string key = "eyJrZXkiOiJzZWNyZXQifQ";
  const std::string link = "com.velmoria.remote://connect#" + key;

  // Started as a desktop starts it, its standard error on a pipe of the
  // test's, and watched from the moment it exists.
  std::vector<std::string> environment;
  const QProcessEnvironment env = this->environment(xvfb->display());
  for (const QString& name : env.keys()) environment.push_back((name + "=" + env.value(name)).toStdString());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = VELMORIA_REMOTE_PROGRAM;
  std::string argument = link;
  char* argv[] = {program.data(), argument.data(), nullptr};
  int errors[2] = {-1, -1};
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(errors[1]);
  ASSERT_EQ(spawned, 0) << std::strerror(spawned);
  ::fcntl(errors[0], F_SETFL, O_NONBLOCK);

  // From the moment it exists, as fast as it goes, until the program says it
  // took the link. The key may show only while the launcher runs (its first
  // moments), never once the program proper has taken its place: that one
  // loads some 150 libraries before its main runs.
  std::string written;
  bool inProgram = false;
  bool seenInLauncher = false;
  bool seenInProgram = false;
  bool running = true;
  const QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    char chunk[4096];
    for (ssize_t count = 0; (count = ::read(errors[0], chunk, sizeof chunk)) > 0;)
      written.append(chunk, static_cast<std::size_t>(count));
    const bool taken = written.find("A link goes to the viewer window") != std::string::npos;
    // The file first: a key read after it named the launcher may still be
    // the launcher's; one read after it named the program is the program's.
    inProgram = inProgram || executableOf(pid) == "velmoria-remote-app";
    const bool shown = commandLineOf(pid).find(key) != std::string::npos;
    (inProgram ? seenInProgram : seenInLauncher) |= shown;
    if (taken) break;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      running = false;
      break;
    }
  }
  EXPECT_TRUE(running) << written;
  EXPECT_TRUE(inProgram);
  EXPECT_FALSE(seenInProgram) << "the key was readable in /proc/" << pid << "/cmdline of the program";
  RecordProperty("keyShownWhileTheLauncherRan", seenInLauncher ? "yes" : "no");
  EXPECT_EQ(written.find(key), std::string::npos) << written;
  const std::string shown = commandLineOf(pid);
  EXPECT_TRUE(shown.starts_with(program)) << shown;
  EXPECT_EQ(shown.find("connect#"), std::string::npos) << shown;

  // Ended, its last lines read so that it never waits on a full pipe.
  if (running) ::kill(pid, SIGTERM);
  const QDeadlineTimer ending(20000);
  while (running && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    char chunk[4096];
    while (::read(errors[0], chunk, sizeof chunk) > 0) {
    }
    if (ending.hasExpired()) ::kill(pid, SIGKILL);
    ::usleep(10000);
  }
  ::close(errors[0]);
}

TEST_F(RemoteProgramTest, ATerminationSignalQuitsAsTheQuitCommandDoes) {
  std::string whyNot;
  const auto xvfb = testsupport::XvfbServer::start(640, 480, &whyNot);
  if (!xvfb) GTEST_SKIP() << whyNot;

  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    auto running = start(xvfb->display(), {});
    QByteArray written;
    ASSERT_TRUE(waitForLine(*running, written, "main window is up")) << written.toStdString();
    ASSERT_EQ(sockets().size(), 1) << "the single-instance socket";

    ASSERT_EQ(::kill(static_cast<pid_t>(running->processId()), signal), 0);
    ASSERT_TRUE(running->waitForFinished(20000)) << "still running";
    written += running->readAllStandardError();
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit) << written.toStdString();
    EXPECT_EQ(running->exitCode(), 0) << written.toStdString();
    EXPECT_TRUE(written.contains(QByteArray::fromStdString("Quitting on " + name))) << written.toStdString();
    EXPECT_TRUE(sockets().isEmpty()) << sockets().join(' ').toStdString();
  }
}

}  // namespace
}  // namespace velmoria
