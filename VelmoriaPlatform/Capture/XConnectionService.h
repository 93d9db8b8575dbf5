#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Capture/XConnection.h"

namespace velmoria::platform {

// The way to one X display for everything that captures or watches it:
// created once by its owner with the display's name and handed to captures,
// display lists and watchers. It keeps one connection for short queries with
// replies, and opens a connection of their own for those that read events (a
// stream, a watcher: each has a reader thread, and a connection's events
// cannot be shared between readers). Thread-safe.
class XConnectionService {
 public:
  // `displayName` as xcb takes it (":1"). Empty: the DISPLAY variable of the
  // environment, read once, here. Nothing is connected yet.
  static std::shared_ptr<XConnectionService> create(std::string displayName);

  XConnectionService(const XConnectionService&) = delete;
  XConnectionService& operator=(const XConnectionService&) = delete;

  const std::string& displayName() const { return displayName_; }

  // A new connection of its own. Throws CaptureError (connectionFailed).
  std::shared_ptr<XConnection> openConnection();

  // Runs `query` on the kept connection (opened on first use, again after it
  // broke), and once more on a new one when the connection turned out broken
  // during the query (a server restarted under that name). Throws
  // CaptureError when the server cannot be reached. Never select events on
  // the connection a query is given.
  template <class Query>
  auto query(Query&& query) {
    auto connection = queryConnection();
    auto result = query(*connection);
    if (!connection->hasError()) return result;
    return query(*queryConnection());
  }

  // Connections made by openConnection that are still open.
  int openConnectionCount() const;

 private:
  explicit XConnectionService(std::string displayName) : displayName_(std::move(displayName)) {}
  std::shared_ptr<XConnection> queryConnection();

  const std::string displayName_;
  mutable std::mutex mutex_;
  std::shared_ptr<XConnection> queries_;
  mutable std::vector<std::weak_ptr<XConnection>> opened_;
};

}  // namespace velmoria::platform
