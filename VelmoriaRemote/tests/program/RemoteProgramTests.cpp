// The program as a user starts it: without a display it says so in one line
// and ends with status 1; on a private X server a second start hands its
// link, or the wish to see the main window, to the first one and ends with
// status 0; SIGTERM or SIGINT ends it as its Quit command does. Each run has a home, configuration and
// runtime folder of its own, and buses nobody listens on (no keyring, no logind).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>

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
