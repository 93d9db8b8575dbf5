#include "VelmoriaRemote/tests/e2e/support/AppComputer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "VelmoriaPlatform/Keychain/tests/support/PrivateKeyring.h"

namespace velmoria::apptest {

namespace {

// Passed through to every program, so a sanitizer build of the application
// reports the way the test run asks.
constexpr const char* passedThrough[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                         "TSAN_OPTIONS"};

// A throwaway password for the computer's throwaway login keyring.
constexpr const char* keyringPassword = "velmoria-app-test";

// The desktop's keyring prompter (gcr's), which gnome-keyring asks through.
constexpr const char* prompterPath = "/usr/libexec/gcr-prompter";

}  // namespace

std::unique_ptr<AppComputer> AppComputer::start(const AppNamespace& ns, std::string name,
                                                std::filesystem::path artefacts, std::string* whyNot) {
  std::unique_ptr<AppComputer> computer(new AppComputer(ns, std::move(name), std::move(artefacts)));
  std::string folderTemplate = "/tmp/velmoria-app-" + computer->name_ + ".XXXXXX";
  if (::mkdtemp(folderTemplate.data()) == nullptr) {
    *whyNot = "no temporary folder";
    return nullptr;
  }
  computer->folder_ = folderTemplate;
  computer->home_ = computer->folder_ / "home";
  const std::filesystem::path runtime = computer->folder_ / "run";
  std::filesystem::create_directories(computer->home_ / ".config");
  std::filesystem::create_directories(computer->home_ / ".local/share");
  std::filesystem::create_directories(computer->home_ / ".cache");
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);

  std::vector<std::string>& env = computer->environment_;
  for (const char* variable : passedThrough) {
    if (const char* value = std::getenv(variable)) env.push_back(std::string(variable) + "=" + value);
  }
  env.push_back("HOME=" + computer->home_.string());
  env.push_back("XDG_CONFIG_HOME=" + (computer->home_ / ".config").string());
  env.push_back("XDG_DATA_HOME=" + (computer->home_ / ".local/share").string());
  env.push_back("XDG_CACHE_HOME=" + (computer->home_ / ".cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("LANG=C.UTF-8");
  env.push_back("QT_QPA_PLATFORM=xcb");
  std::filesystem::create_directories(computer->artefacts_);
  if (!computer->startScreen(whyNot) || !computer->startSessionBus(whyNot) ||
      !computer->startKeyring(whyNot)) {
    return nullptr;
  }
  return computer;
}

AppComputer::~AppComputer() {
  while (!services_.empty()) services_.pop_back();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::vector<std::string> AppComputer::command(const std::vector<std::string>& argv) const {
  std::vector<std::string> wrapped{"env", "-i"};
  wrapped.insert(wrapped.end(), environment_.begin(), environment_.end());
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return ns_.inside(wrapped);
}

CommandResult AppComputer::run(const std::vector<std::string>& argv, const std::string& input) const {
  return runCapturing(command(argv), input);
}

std::unique_ptr<testsupport::ChildProcess> AppComputer::launch(const std::vector<std::string>& argv,
                                                               const std::string& log, int keepFd) const {
  return std::make_unique<testsupport::ChildProcess>(command(argv), keepFd,
                                                     (artefacts_ / (name_ + "-" + log + ".log")).string());
}

// The computer's X server, `-noreset` so that it outlives its last client.
// It listens only on its abstract socket, which lives in the namespace: no
// socket file in the machine's /tmp, where X servers of other namespaces
// would replace it (or it theirs). It picks a display number free in the
// namespace and writes it, then a newline, once it takes connections.
bool AppComputer::startScreen(std::string* whyNot) {
  const std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
  // X servers of other namespaces pick the same display number, and the
  // keymap each compiles as it starts goes to a file named after that number
  // in a folder they share: two starting at once can spoil each other's
  // keymap, and the one that reads a spoilt keymap ends at once. It is
  // started again then.
  constexpr int attempts = 3;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *whyNot = "pipe failed";
      return false;
    }
    const std::string log = attempt == 1 ? "xvfb" : "xvfb-" + std::to_string(attempt);
    auto server = launch({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                          "tcp", "-nolisten", "unix", "-noreset"},
                         log, fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fds[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(fds[0], &c, 1) <= 0 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) {
      services_.push_back(std::move(server));
      display_ = ":" + number;
      environment_.push_back("DISPLAY=" + display_);
      return true;
    }
  }
  *whyNot = "the X server of " + name_ + " did not start (" + std::to_string(attempts) + " attempts)";
  return false;
}

// A bus without service activation: nothing starts behind the test's back.
bool AppComputer::startSessionBus(std::string* whyNot) {
  const std::filesystem::path socket = folder_ / "session-bus";
  const std::filesystem::path config = folder_ / "session-bus.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socket.string()
      << "</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  services_.push_back(
      launch({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"}, "session-bus"));
  if (!waitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
    *whyNot = "the session bus of " + name_ + " did not start";
    return false;
  }
  busAddress_ = "unix:path=" + socket.string();
  environment_.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  return true;
}

// --unlock creates the login keyring with the password read from standard
// input and unlocks it. The shell replaces itself, so the daemon keeps the
// process id the test started.
bool AppComputer::startKeyring(std::string* whyNot) {
  const std::filesystem::path password = folder_ / "keyring-password";
  std::ofstream(password) << keyringPassword;
  ::chmod(password.c_str(), 0600);
  services_.push_back(
      launch({"sh", "-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets <\"$0\"",
              password.string()},
             "keyring"));
  keyring_ = services_.back().get();
  if (!waitFor([&] { return busHasName("org.freedesktop.secrets"); }, std::chrono::seconds(10))) {
    *whyNot = "the keyring of " + name_ + " did not take the Secret Service";
    return false;
  }
  return true;
}

bool AppComputer::addKeyringPrompter(std::string* whyNot) {
  if (!std::filesystem::exists(prompterPath)) {
    *whyNot = "no keyring prompter (gcr is not installed)";
    return false;
  }
  // A desktop starts the prompter whenever the keyring asks, and it quits
  // once idle; this bus starts nothing, so it stays.
  services_.push_back(launch({"env", "GCR_PERSIST=1", prompterPath}, "keyring-prompter"));
  if (!waitFor([&] { return busHasName("org.gnome.keyring.SystemPrompter"); }, std::chrono::seconds(15))) {
    *whyNot = "the keyring prompter of " + name_ + " did not come up";
    return false;
  }
  return true;
}

void AppComputer::stopKeyring() {
  if (keyring_) keyring_->stop();
}

bool AppComputer::addSystemBus(std::string* whyNot) {
  const std::filesystem::path socket = folder_ / "system-bus";
  const std::filesystem::path config = folder_ / "system-bus.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>system</type><listen>unix:path="
      << socket.string()
      << "</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
  services_.push_back(
      launch({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"}, "system-bus"));
  if (!waitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
    *whyNot = "the system bus of " + name_ + " did not start";
    return false;
  }
  systemBusAddress_ = "unix:path=" + socket.string();
  environment_.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_);
  return true;
}

bool AppComputer::lockKeyring(std::string* whyNot) const {
  return platform::testing::lockLoginKeyring(busAddress_, whyNot);
}

bool AppComputer::unlockKeyring(std::string* whyNot) const {
  return platform::testing::unlockLoginKeyring({.busAddress = busAddress_, .password = keyringPassword},
                                               whyNot);
}

bool AppComputer::busHasName(const std::string& name) const {
  const CommandResult reply = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                   "/", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  return reply.exited && reply.status == 0 && reply.output.find("boolean true") != std::string::npos;
}

}  // namespace velmoria::apptest
