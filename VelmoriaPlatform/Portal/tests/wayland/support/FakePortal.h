#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Portal/PortalStream.h"
#include "VelmoriaPlatform/Power/DBusLink.h"
#include "VelmoriaPlatform/Power/GLibLoopThread.h"

namespace velmoria::platform::testing {

// A desktop portal of the test's own on a private bus: org.freedesktop.portal
// .ScreenCast and, when asked for, .RemoteDesktop, answering through Request
// objects as the real one does. It records every call with its arguments,
// records a session's Close too, counts the questions it "asks the user" (a Start without a restore token it
// handed out), grants or declines them as told, hands out its streams and a
// connection to the test desktop's PipeWire, and can close a session as a
// desktop does.
class FakePortal {
 public:
  struct Call {
    std::string method;
    std::string arguments;  // the parameters printed by GVariant
  };

  FakePortal(const std::string& busAddress, bool remoteDesktop);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  void setStreams(std::vector<PortalStream> streams);
  // Whether the user answers the next questions with yes.
  void setGrants(bool grants);

  int questions() const;
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& method) const;
  // Ends every session, as the desktop does when its user stops sharing.
  void closeSessions();

 private:
  static const GDBusInterfaceVTable& vtable();
  void handle(const std::string& path, const std::string& method, GVariant* parameters,
              GDBusMethodInvocation* invocation);
  void respond(const std::string& requestPath, std::uint32_t response, GVariant* results);
  std::string requestPath(GDBusMethodInvocation* invocation, GVariant* options) const;

  GLibLoopThread loop_;
  DBusConnection connection_;
  GDBusInterfaceInfo* sessionInterface_ = nullptr;
  std::vector<guint> registrations_;
  const bool remoteDesktop_;

  mutable std::mutex mutex_;
  std::vector<PortalStream> streams_;
  bool grants_ = true;
  int questions_ = 0;
  std::vector<Call> calls_;
  std::set<std::string> tokens_;
  std::vector<std::string> sessions_;
};

}  // namespace velmoria::platform::testing
