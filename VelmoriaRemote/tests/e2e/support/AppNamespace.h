#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmoria::apptest {

// A network namespace of one test, where the two computers of an end-to-end
// run live: loopback, plus a TUN device with an address from the overlay
// range (100.64.0.0/10), the one kind of virtual interface the host offers
// in its invitations. Traffic between the computers goes to that address and
// stays on the namespace's loopback; nothing reaches a real network. The
// namespace, with its devices, is deleted when the object goes.
class AppNamespace {
 public:
  static constexpr const char* address = "100.80.203.1";

  // Makes the namespace, or returns none with the reason in `whyNot` (no
  // root, no ip(8), no TUN support): the caller then skips.
  static std::unique_ptr<AppNamespace> create(std::string* whyNot);
  ~AppNamespace();
  AppNamespace(const AppNamespace&) = delete;
  AppNamespace& operator=(const AppNamespace&) = delete;

  const std::string& name() const { return name_; }

  // `argv` run inside the namespace ("ip netns exec NAME argv..."); the
  // program keeps the process id it was started with, and is killed when
  // the thread that started it goes.
  std::vector<std::string> inside(const std::vector<std::string>& argv) const;

  // A local stream socket made in the namespace, so that an abstract
  // address it connects to is the namespace's own (the computers' X servers
  // listen only there); -1 on failure. The caller closes it.
  int localSocket() const;

 private:
  explicit AppNamespace(std::string name) : name_(std::move(name)) {}
  bool attachTunnel(std::string* whyNot);
  // Runs `work` with this thread inside the namespace, and leaves again.
  bool whileInside(const std::function<void()>& work) const;

  std::string name_;
  // Keeps the TUN device's carrier up: without a reader it never runs, and
  // the host lists only running interfaces.
  int tunnel_ = -1;
};

// Runs `argv` to its end with the parent's environment; true on exit 0.
bool runCommand(const std::vector<std::string>& argv);

}  // namespace velmoria::apptest
