#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "VelmoriaPlatform/Power/DBusLink.h"
#include "VelmoriaPlatform/Power/GLibLoopThread.h"

namespace velmoria::platform::testing {

// One object of a fake service on a bus: it owns `name`, serves `path` with
// the interface described by `interfaceXml`, and hands every method call to
// `handler` on a thread of its own.
class FakeBusObject {
 public:
  using Handler =
      std::function<void(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)>;

  FakeBusObject(const std::string& address, const char* name, const char* path, const char* interfaceXml,
                Handler handler);
  ~FakeBusObject();
  FakeBusObject(const FakeBusObject&) = delete;
  FakeBusObject& operator=(const FakeBusObject&) = delete;

  GDBusConnection* connection() const { return connection_.get(); }

 private:
  GLibLoopThread loop_;
  DBusConnection connection_;
  std::shared_ptr<Handler> handler_;
  guint registration_ = 0;
};

}  // namespace velmoria::platform::testing
