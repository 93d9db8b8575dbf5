/*
 * Carries the quit signals out of signal context: writeSignal puts one byte into a pipe, the
 * notifier wakes the event loop, and readSignals drains the pipe and calls the handler once per
 * byte. The atomic signalPipe is shared with the signal handler and also marks that an instance
 * exists. The pipe is published before the handlers are installed, and the old handlers return
 * before it closes.
 */
#include "VelmoriaRemote/App/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace velmoria {

namespace {

constexpr std::array<int, 2> quitSignals = {SIGTERM, SIGINT};

// Where the handler writes; -1 while none is installed.
std::atomic<int> signalPipe{-1};
std::array<struct sigaction, quitSignals.size()> previousActions{};

void writeSignal(int signal) {
  // The handler may interrupt code that is about to read errno, and write can change it.
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up: nothing is lost by dropping this.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {
  if (signalPipe.load() >= 0) throw std::logic_error("the quit signals are handled already");
  int ends[2];
  // Non-blocking serves both ends: a full pipe cannot stall the signal handler, and an empty one
  // ends the loop in readSignals.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot make the signal pipe");
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  signalPipe.store(writeEnd_);

  struct sigaction action {};
  action.sa_handler = writeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < quitSignals.size(); ++i) {
    if (::sigaction(quitSignals[i], &action, &previousActions[i]) != 0) {
      // Kept before the undoing calls below, which may overwrite errno.
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j) ::sigaction(quitSignals[j], &previousActions[j], nullptr);
      signalPipe.store(-1);
      ::close(readEnd_);
      ::close(writeEnd_);
      throw std::system_error(error, std::generic_category(), "cannot handle the quit signals");
    }
  }

  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
}

QuitSignals::~QuitSignals() {
  for (std::size_t i = 0; i < quitSignals.size(); ++i)
    ::sigaction(quitSignals[i], &previousActions[i], nullptr);
  signalPipe.store(-1);
  // Deleted by hand, as the QObject base would delete it only after its descriptor had been
  // closed.
  delete notifier_;
  ::close(readEnd_);
  ::close(writeEnd_);
}

void QuitSignals::readSignals() {
  std::array<unsigned char, 16> bytes{};
  for (;;) {
    const ssize_t count = ::read(readEnd_, bytes.data(), bytes.size());
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      if (handler_) handler_(bytes[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace velmoria
