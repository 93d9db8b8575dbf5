/*
 * Hands out connections to one X display: a new one for each openConnection(), and a shared one
 * for queries that is replaced once it has broken. Opened connections are remembered only weakly,
 * so their users decide when they close. The mutex guards that list and the shared connection.
 */
#include "VelmoriaPlatform/Capture/XConnectionService.h"

#include <algorithm>
#include <cstdlib>

namespace velmoria::platform {

std::shared_ptr<XConnectionService> XConnectionService::create(std::string displayName) {
  if (displayName.empty()) {
    if (const char* fromEnvironment = std::getenv("DISPLAY")) displayName = fromEnvironment;
  }
  return std::shared_ptr<XConnectionService>(new XConnectionService(std::move(displayName)));
}

std::shared_ptr<XConnection> XConnectionService::openConnection() {
  // Opened before the lock is taken, so a slow server does not hold up other callers.
  auto connection = XConnection::open(displayName_);
  std::lock_guard lock(mutex_);
  // Drops closed connections, which keeps the list from growing with every call.
  std::erase_if(opened_, [](const std::weak_ptr<XConnection>& c) { return c.expired(); });
  opened_.push_back(connection);
  return connection;
}

std::shared_ptr<XConnection> XConnectionService::queryConnection() {
  std::lock_guard lock(mutex_);
  if (!queries_ || queries_->hasError()) {
    queries_.reset();
    queries_ = XConnection::open(displayName_);
  }
  return queries_;
}

int XConnectionService::openConnectionCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(opened_.begin(), opened_.end(),
                                        [](const std::weak_ptr<XConnection>& c) { return !c.expired(); }));
}

}  // namespace velmoria::platform
