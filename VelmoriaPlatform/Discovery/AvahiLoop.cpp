#include "VelmoriaPlatform/Discovery/AvahiLoop.h"

#include <avahi-common/error.h>

#include <future>
#include <utility>

#include "VelmoriaPlatform/Discovery/DiscoveryError.h"
#include "VelmoriaPlatform/Dispatch/DispatchThreadReaper.h"

namespace velmoria::platform {

namespace {

DiscoveryError cannotStart() {
  return DiscoveryError({DiscoveryFailure::Reason::failed, "Cannot start the Avahi event loop"});
}

}  // namespace

std::shared_ptr<AvahiLoop> AvahiLoop::create(StoppedHandler onStopped) {
  return std::shared_ptr<AvahiLoop>(new AvahiLoop(std::move(onStopped)));
}

AvahiLoop::AvahiLoop(StoppedHandler onStopped) : onStopped_(std::move(onStopped)) {
  threaded_ = avahi_threaded_poll_new();
  if (threaded_ == nullptr) throw cannotStart();
  const AvahiPoll* api = avahi_threaded_poll_get(threaded_);
  wakeup_ = api->timeout_new(api, nullptr, &AvahiLoop::wake, this);
  if (wakeup_ == nullptr || avahi_threaded_poll_start(threaded_) < 0) {
    if (wakeup_ != nullptr) api->timeout_free(wakeup_);
    avahi_threaded_poll_free(threaded_);
    throw cannotStart();
  }
  std::promise<std::thread::id> loopThread;
  avahi_threaded_poll_lock(threaded_);
  post([&] { loopThread.set_value(std::this_thread::get_id()); });
  avahi_threaded_poll_unlock(threaded_);
  thread_ = loopThread.get_future().get();
}

AvahiLoop::~AvahiLoop() {
  if (onLoopThread()) {
    // Released from a callback of its own: the thread cannot join itself. The
    // loop ends once this callback returns; a thread the reaper takes joins
    // it and frees it.
    poll()->timeout_free(wakeup_);
    tasks_.clear();
    avahi_threaded_poll_quit(threaded_);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The joiner cannot get past the join before this callback has returned,
    // so it is adopted before it reports the stop.
    DispatchThreadReaper::adopt(
        std::thread([threaded = threaded_, finished, stopped = std::move(onStopped_)]() mutable {
          avahi_threaded_poll_free(threaded);
          if (stopped) stopped();
          stopped = nullptr;  // what it holds goes before the thread says it is done
          DispatchThreadReaper::markFinished(finished);
        }),
        finished);
    return;
  }
  avahi_threaded_poll_lock(threaded_);
  poll()->timeout_free(wakeup_);
  avahi_threaded_poll_unlock(threaded_);
  avahi_threaded_poll_stop(threaded_);
  // Tasks still queued go with the loop, outside its lock: they may hold
  // the last reference to a client, which takes the lock to let go.
  std::deque<std::function<void()>> left = std::move(tasks_);
  left.clear();
  avahi_threaded_poll_free(threaded_);
  if (onStopped_) onStopped_();
}

const AvahiPoll* AvahiLoop::poll() const {
  return avahi_threaded_poll_get(threaded_);
}

bool AvahiLoop::onLoopThread() const {
  return thread_.load() == std::this_thread::get_id();
}

AvahiLoop::Lock::Lock(AvahiLoop& loop) : loop_(loop), locked_(!loop.onLoopThread()) {
  if (locked_) avahi_threaded_poll_lock(loop_.threaded_);
}

AvahiLoop::Lock::~Lock() {
  if (locked_) avahi_threaded_poll_unlock(loop_.threaded_);
}

void AvahiLoop::post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  // A zero time means "now"; updating the timeout also wakes the loop.
  static const struct timeval now = {0, 0};
  poll()->timeout_update(wakeup_, &now);
}

void AvahiLoop::wake(AvahiTimeout*, void* userdata) {
  auto* loop = static_cast<AvahiLoop*>(userdata);
  // Taken out first: a task may let the last reference to the loop go, after
  // which nothing of it may be touched. Tasks posted meanwhile wake it again.
  std::deque<std::function<void()>> tasks = std::move(loop->tasks_);
  loop->tasks_.clear();
  while (!tasks.empty()) {
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
}

DiscoveryFailure avahiFailure(int error, const std::string& what) {
  const std::string detail = avahi_strerror(error);
  switch (error) {
    case AVAHI_ERR_NO_DAEMON:
    case AVAHI_ERR_DISCONNECTED:
    case AVAHI_ERR_DBUS_ERROR:
      return {DiscoveryFailure::Reason::unavailable,
              what + ": no Avahi daemon answers on the system bus (" + detail + ")"};
    case AVAHI_ERR_COLLISION:
      return {DiscoveryFailure::Reason::collision,
              what + ": another service already has this name (" + detail + ")"};
    case AVAHI_ERR_TIMEOUT:
    case AVAHI_ERR_NOT_FOUND:
      return {DiscoveryFailure::Reason::notFound, what + ": nothing answered (" + detail + ")"};
    default:
      return {DiscoveryFailure::Reason::failed, what + " (" + detail + ")"};
  }
}

}  // namespace velmoria::platform
