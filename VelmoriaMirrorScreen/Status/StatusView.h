#pragma once

#include <QScrollArea>

#include <functional>

#include "VelmoriaMirrorScreen/Status/StatusContent.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmoria::screen {

class LargeSpinner;

// The scrollable status view over the picture: the computer's name as a
// header, then either a spinner with its label and Cancel, or a problem panel
// (symbol, title, message; Retry when it may retry, the application's own
// actions, Close). Its content is centred while it fits.
class StatusView : public QScrollArea {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> retry;  // the screen's start
    std::function<void()> close;
    // The application's actions beside a problem, given the retry flag;
    // none or null adds nothing.
    std::function<QWidget*(bool canRetry)> problemActions;
  };

  StatusView(QString macName, Actions actions, QWidget* parent = nullptr);

  // Shows `content`; rebuilt only when it differs from what is shown.
  void show(const StatusContent& content);
  const StatusContent& content() const { return content_; }

  // For tests: the buttons of the current content, by their text key.
  QPushButton* button(std::string_view key) const;

 private:
  void rebuild();

  QString macName_;
  Actions actions_;
  StatusContent content_;
  bool built_ = false;
  QWidget* body_ = nullptr;
  QVBoxLayout* items_ = nullptr;
};

}  // namespace velmoria::screen
