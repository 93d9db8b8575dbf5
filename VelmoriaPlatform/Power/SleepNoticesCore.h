#pragma once

// Internal to SleepNotices: the state behind it, kept on its loop thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaPlatform/Power/DBusLink.h"
#include "VelmoriaPlatform/Power/GLibLoopThread.h"
#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria::platform {

class SleepNoticesCore : public std::enable_shared_from_this<SleepNoticesCore> {
 public:
  explicit SleepNoticesCore(SleepNotices::Options options);

  GLibLoopThread& loop() { return loop_; }
  bool isAvailable() const { return available_; }

  // On the loop thread: connect, subscribe and take the lock; and undo it all.
  void start();
  void stop();

  // Any thread.
  std::uint64_t addSubscriber(SleepNotices::Handlers handlers, SleepNotices::Deliver deliver);
  void removeSubscriber(std::uint64_t id);
  void holdReleased(std::uint64_t round);

 private:
  struct Subscriber {
    std::uint64_t id;
    SleepNotices::Handlers handlers;
    SleepNotices::Deliver deliver;
  };

  static void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer data);
  std::vector<Subscriber> subscribers();
  void willSleep();
  void didWake();
  void settle(std::uint64_t round);
  void limitReached(std::uint64_t round);
  void takeLock();

  const SleepNotices::Options options_;
  GLibLoopThread loop_;
  std::atomic<bool> available_{false};

  std::mutex subscribersMutex_;
  std::uint64_t nextSubscriber_ = 1;
  std::vector<Subscriber> subscribers_;

  // Loop thread only.
  DBusConnection connection_;
  guint signal_ = 0;
  InhibitorLock lock_;
  bool sleeping_ = false;
  std::uint64_t round_ = 0;
  std::size_t outstanding_ = 0;
  GLibTimeout limit_;
};

}  // namespace velmoria::platform
