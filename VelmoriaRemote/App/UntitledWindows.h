#pragma once

#include <QObject>
#include <QString>

namespace velmoria {

// Gives every dialog of the program that has no title of its own (a
// message box, say) the program's name as the desktop shows it, in place of
// the file name Qt falls back to ("velmoria-remote"). The application sets
// no display name for this: Qt would append it to every title, and a viewer
// window is titled with the computer's name alone. Watches the whole
// application while it lives. Main thread only.
class UntitledWindows : public QObject {
 public:
  explicit UntitledWindows(QString name, QObject* parent = nullptr);
  ~UntitledWindows() override;
  UntitledWindows(const UntitledWindows&) = delete;
  UntitledWindows& operator=(const UntitledWindows&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString name_;
};

}  // namespace velmoria
