#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace velmoria {

// SIGTERM and SIGINT as calls on the main thread: the signal handler only
// writes the signal's number into a pipe, whose reading end the event loop
// watches. Signal handlers belong to the process, so at most one of these
// exists at a time; the previous handlers come back when it goes.
class QuitSignals final : public QObject {
 public:
  using Handler = std::function<void(int signal)>;

  // Throws std::system_error when the pipe or a handler cannot be set up,
  // std::logic_error when another one is installed.
  explicit QuitSignals(Handler handler, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  void readSignals();

  Handler handler_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velmoria
