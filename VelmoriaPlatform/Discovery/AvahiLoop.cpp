#include "VelmoriaPlatform/Discovery/AvahiLoop.h"

#include <avahi-common/error.h>

#include <future>
#include <stdexcept>
#include <utility>

namespace velmoria::platform {

AvahiLoop& AvahiLoop::shared() {
  // Never destroyed: the thread may still be inside a callback at exit.
  static AvahiLoop* loop = new AvahiLoop();
  return *loop;
}

AvahiLoop::AvahiLoop() {
  threaded_ = avahi_threaded_poll_new();
  if (threaded_ == nullptr) throw std::runtime_error("cannot create the Avahi event loop");
  const AvahiPoll* api = avahi_threaded_poll_get(threaded_);
  wakeup_ = api->timeout_new(api, nullptr, &AvahiLoop::wake, this);
  if (wakeup_ == nullptr || avahi_threaded_poll_start(threaded_) < 0) {
    throw std::runtime_error("cannot start the Avahi event loop");
  }
  std::promise<std::thread::id> loopThread;
  avahi_threaded_poll_lock(threaded_);
  post([&] { loopThread.set_value(std::this_thread::get_id()); });
  avahi_threaded_poll_unlock(threaded_);
  thread_ = loopThread.get_future().get();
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
  while (!loop->tasks_.empty()) {
    std::function<void()> task = std::move(loop->tasks_.front());
    loop->tasks_.pop_front();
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
