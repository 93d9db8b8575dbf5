#include "VelmoriaRemote/QtMainTimers.h"

#include <sys/timerfd.h>
#include <unistd.h>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace velmoria {
namespace {

int makeTimer() {
  int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  // Kernels without the boot-time clock for timers: the monotonic one, which
  // stops during sleep.
  if (fd < 0 && errno == EINVAL) fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
  return fd;
}

class QtMainTimer : public platform::MainTimer {
 public:
  QtMainTimer(std::chrono::nanoseconds delay, std::function<void()> work) : work_(std::move(work)) {
    fd_ = makeTimer();
    // A zero value would disarm the timer: the earliest is one nanosecond.
    const std::int64_t nanoseconds = std::max<std::int64_t>(delay.count(), 1);
    itimerspec value{};
    value.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    value.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    if (::timerfd_settime(fd_, 0, &value, nullptr) != 0) {
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "timerfd_settime");
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { fire(); });
  }

  ~QtMainTimer() override {
    stop();
    // Possibly from inside fire(): the notifier goes once its signal is over,
    // and calls nothing more of this timer.
    QObject::disconnect(notifier_, nullptr, nullptr, nullptr);
    notifier_->deleteLater();
    ::close(fd_);
  }

  void cancel() override { stop(); }
  bool isPending() const override { return pending_; }

 private:
  void fire() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t count = ::read(fd_, &expirations, sizeof expirations);
    if (!pending_) return;
    pending_ = false;
    notifier_->setEnabled(false);
    // The work may destroy this timer: nothing of it is touched afterwards.
    std::function<void()> work = std::move(work_);
    work_ = nullptr;
    if (work) work();
  }

  void stop() {
    pending_ = false;
    notifier_->setEnabled(false);
    work_ = nullptr;
  }

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> work_;
  bool pending_ = true;
};

}  // namespace

std::unique_ptr<platform::MainTimer> QtMainTimers::after(std::chrono::nanoseconds delay,
                                                         std::function<void()> work) {
  return std::make_unique<QtMainTimer>(delay, std::move(work));
}

}  // namespace velmoria
