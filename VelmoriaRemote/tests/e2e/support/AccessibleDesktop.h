#pragma once

#include <QRect>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaRemote/tests/e2e/support/AppComputer.h"

// GLib's connection, kept out of this header: its headers and Qt's clash. The
// reserved name is GLib's own struct tag, declared here to match it.
struct _GDBusConnection;  // NOLINT(bugprone-reserved-identifier): GLib's name

namespace velmoria::apptest {

// What a screen reader sees of a computer's desktop: the accessibility bus
// on the computer's session bus, switched on the way a desktop switches it
// on, and the tree of every program that shows itself there. A test finds a
// button or a text by what it says, and where it is on the screen, as a
// person reads it. The bus goes with the object.
class AccessibleDesktop {
 public:
  // Roles as the accessibility bus numbers them.
  enum Role : unsigned {
    checkBox = 7,
    dialog = 16,
    frame = 23,
    label = 29,
    menuBar = 34,
    pushButton = 43,
    toggleButton = 62,
    toolBar = 63,
  };

  struct Item {
    std::string name;
    unsigned role = 0;
    QRect extents;  // on the screen
    bool checked = false;
    bool enabled = false;
  };

  // Starts the bus on `computer`; none with the reason in `whyNot`.
  static std::unique_ptr<AccessibleDesktop> start(const AppComputer& computer, std::string* whyNot);
  ~AccessibleDesktop();
  AccessibleDesktop(const AccessibleDesktop&) = delete;
  AccessibleDesktop& operator=(const AccessibleDesktop&) = delete;

  // Everything shown on the screen now, of every program.
  std::vector<Item> showing() const;
  // The first shown item called `name` with one of `roles` (any role when
  // empty).
  std::optional<Item> find(const std::string& name, const std::vector<unsigned>& roles = {}) const;
  // Waits until such an item shows.
  std::optional<Item> waitToShow(const std::string& name, const std::vector<unsigned>& roles = {},
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits until no such item shows.
  bool waitToGo(const std::string& name, const std::vector<unsigned>& roles = {},
                std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The names of everything shown, one a line: for failure messages.
  std::string describe() const;

 private:
  AccessibleDesktop(const AppComputer& computer, std::unique_ptr<testsupport::ChildProcess> launcher)
      : computer_(computer), launcher_(std::move(launcher)) {}
  bool connect(std::string* whyNot);
  void walk(const std::string& bus, const std::string& path, int depth, std::vector<Item>& into) const;

  const AppComputer& computer_;
  std::unique_ptr<testsupport::ChildProcess> launcher_;
  _GDBusConnection* connection_ = nullptr;
};

}  // namespace velmoria::apptest
