#pragma once

#include <QMetaObject>

#include <functional>

namespace velmoria {

// One observation of the running application, ended when the object goes:
// its becoming the active application (one of its windows takes the focus
// after none had it) or its end (about to quit). Handlers run on the main
// thread; one that reaches a model holds it weakly. Needs the Qt GUI
// application to exist.
class ApplicationObserver {
 public:
  static ApplicationObserver becameActive(std::function<void()> handler);
  static ApplicationObserver willTerminate(std::function<void()> handler);

  ApplicationObserver() = default;
  ~ApplicationObserver();
  ApplicationObserver(ApplicationObserver&& other) noexcept;
  ApplicationObserver& operator=(ApplicationObserver&& other) noexcept;
  ApplicationObserver(const ApplicationObserver&) = delete;
  ApplicationObserver& operator=(const ApplicationObserver&) = delete;

  void cancel();

 private:
  explicit ApplicationObserver(QMetaObject::Connection connection) : connection_(std::move(connection)) {}

  QMetaObject::Connection connection_;
};

}  // namespace velmoria
