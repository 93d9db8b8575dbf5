#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "VelmoriaPlatform/Power/DBusLink.h"
#include "VelmoriaPlatform/Power/GLibLoopThread.h"

namespace velmoria::platform::testing {

// One object of a fake service on a bus: it owns the service's name, serves
// its path with its interface, and hands every method call to `handler` on a
// thread of its own.
class FakeBusObject {
 public:
  using Handler =
      std::function<void(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)>;

  // What the fake is on the bus.
  struct Service {
    const char* name = nullptr;          // the well-known name it owns
    const char* path = nullptr;          // the object's path
    const char* interfaceXml = nullptr;  // introspection XML of its one interface
  };

  FakeBusObject(const std::string& address, const Service& service, Handler handler);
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
