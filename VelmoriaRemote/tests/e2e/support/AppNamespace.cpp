/*
 * Builds a private network namespace around one test and runs programs in it. Creation first
 * clears namespaces whose process is gone, then adds one named after this process, opens a TUN
 * device in it and brings up loopback and the tunnel through ip(8). Work that needs a descriptor
 * from the namespace moves the calling thread in and back out, while whole programs are started
 * through a wrapped command line. The object owns both the namespace and the tunnel descriptor, so
 * a creation that fails halfway is undone by its destructor.
 */
#include "VelmoriaRemote/tests/e2e/support/AppNamespace.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "VelmoriaRemote/tests/e2e/support/CommandRun.h"

extern char** environ;

namespace velmoria::apptest {

namespace {

constexpr const char* tunnelName = "vtun0";
constexpr const char* prefix = "velmoria-app-";

// A run that was killed (a test timeout) leaves its namespace behind; the
// process id in the name tells whether its run is still going.
void removeLeftovers() {
  const CommandResult listed = runCapturing({"ip", "netns", "list"});
  std::istringstream lines(listed.output);
  std::string line;
  while (std::getline(lines, line)) {
    // A listed line may carry an id after the name: "velmoria-app-4121 (id: 0)" is cut to
    // "velmoria-app-4121", which leaves "4121" as the process id.
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string number = name.substr(std::strlen(prefix));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(number));
    // Signal 0 delivers nothing and only asks whether the process exists. Other errors, such as
    // EPERM, mean that it does, so its namespace stays.
    if (::kill(pid, 0) != 0 && errno == ESRCH) runCommand({"ip", "netns", "del", name});
  }
}

}  // namespace

// `argv` needs at least the program's name. The pointers borrow its strings, which outlive the
// spawn; standard output is dropped, while standard error stays the parent's.
bool runCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<AppNamespace> AppNamespace::create(std::string* whyNot) {
  if (geteuid() != 0) {
    *whyNot = "making a network namespace needs root";
    return nullptr;
  }
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
    *whyNot = "no /dev/net/tun here";
    return nullptr;
  }
  removeLeftovers();
  std::unique_ptr<AppNamespace> ns(new AppNamespace(prefix + std::to_string(getpid())));
  if (!runCommand({"ip", "netns", "add", ns->name_})) {
    // The add also fails when the name is taken, and the destructor would then delete a namespace
    // this object did not make.
    ns->name_.clear();  // nothing of ours to delete
    *whyNot = "ip netns add failed: no network namespaces here";
    return nullptr;
  }
  const auto ip = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"ip", "-n", ns->name_});
    return runCommand(args);
  };
  // The device has to exist before the address can be put on it below.
  if (!ns->attachTunnel(whyNot)) return nullptr;
  if (!ip({"link", "set", "lo", "up"}) ||
      !ip({"addr", "add", std::string(address) + "/24", "dev", tunnelName}) ||
      !ip({"link", "set", tunnelName, "up"})) {
    *whyNot = "the namespace's devices could not be set up";
    return nullptr;
  }
  return ns;
}

// setns moves only the calling thread, so the way back is opened first, through thread-self.
// `work` must not throw, as that would skip the return; it does not run at all when entering
// fails.
bool AppNamespace::whileInside(const std::function<void()>& work) const {
  const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  bool entered = own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (entered) {
    work();
    if (::setns(own, CLONE_NEWNET) != 0) std::abort();  // the test must not stay inside
  }
  if (own >= 0) ::close(own);
  if (target >= 0) ::close(target);
  return entered;
}

// Makes the TUN device from inside the namespace. It lives while the
// descriptor is open, and its carrier is up while it has this reader.
bool AppNamespace::attachTunnel(std::string* whyNot) {
  bool attached = false;
  whileInside([&] {
    tunnel_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, tunnelName, IFNAMSIZ - 1);
    attached = tunnel_ >= 0 && ::ioctl(tunnel_, TUNSETIFF, &request) == 0;
  });
  if (!attached) *whyNot = std::string("the TUN device could not be opened: ") + std::strerror(errno);
  return attached;
}

int AppNamespace::localSocket() const {
  // A socket stays in the namespace it was made in, even after the thread has left.
  int made = -1;
  whileInside([&] { made = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); });
  return made;
}

AppNamespace::~AppNamespace() {
  if (tunnel_ >= 0) ::close(tunnel_);
  if (!name_.empty()) runCommand({"ip", "netns", "del", name_});
}

std::vector<std::string> AppNamespace::inside(const std::vector<std::string>& argv) const {
  // Killed with the test, should the test itself be killed before it can
  // end its programs.
  std::vector<std::string> wrapped{"setpriv", "--pdeathsig", "KILL", "ip", "netns", "exec", name_};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

}  // namespace velmoria::apptest
