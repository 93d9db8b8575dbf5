#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardSheet.h"
#include "VelmoriaMirrorScreen/Screen/MirrorScreenFailure.h"
#include "VelmoriaMirrorScreen/Screen/ViewerToolbar.h"
#include "VelmoriaMirrorScreen/Status/StatusContent.h"
#include "VelmoriaMirrorScreen/Support/DisplayWatch.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

class QMenu;
class QMessageBox;

namespace velmoria::screen {

class ControlledElsewhereBadge;
class LargeSpinner;
class StatusView;

// The whole content of one viewer window around one display controller:
// the picture, the status over it, the controlled-elsewhere badge, the
// toolbar (installed by the window), the five alerts and the clipboard sheet.
// The window tells it when it appears and disappears; it starts the
// connection on each appearance, closes the display on each disappearance and
// reports each time the picture starts to show.
class MirrorScreen : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::shared_ptr<MirrorDisplay> display;
    QString macName;  // shown verbatim
    bool canReconnect = false;
    bool isPreparing = false;
    bool isWaitingForKeyring = false;
    std::optional<MirrorScreenFailure> failure;
    std::optional<QString> unreachableMessage;
    std::function<void()> start;
    std::function<void()> connected;
    std::function<void()> close;
    // The application's items of the computer menu; none: no items.
    std::function<void(QMenu&)> menuItems;
    // The application's actions beside a problem, given the retry flag.
    std::function<QWidget*(bool canRetry)> problemActions;
  };

  // `picture` is the display's view (its input view on black); the screen
  // takes it as its bottom layer.
  MirrorScreen(Inputs inputs, QWidget* picture, QWidget* parent = nullptr);
  ~MirrorScreen() override;

  // Explicit calls from the window (never show or hide events, which also
  // come with minimising).
  void appear();
  void disappear();

  // The application's inputs that change while the screen stands.
  void setPreparing(bool preparing);
  // The connection waits while the keyring asks to be unlocked.
  void setWaitingForKeyring(bool waiting);
  void setFailure(std::optional<MirrorScreenFailure> failure);
  void setUnreachableMessage(std::optional<QString> message);
  void setCanReconnect(bool canReconnect);

  bool showsVideo() const;
  bool isActive() const;
  // The remote computer's name, as shown: the window's title.
  const QString& macName() const { return inputs_.macName; }

  // Installed by the window on itself.
  ViewerToolbar* toolbar() const { return toolbar_; }

  // What the menu bar's computer menu reads while this screen's window is
  // focused: the display while active, else none; the permission-help flag
  // raiser while active, else none.
  std::shared_ptr<MirrorDisplay> focusedDisplay() const;
  std::function<void()> focusedPermissionHelp();

  // The three flags of the screen.
  bool showPermissionHelp() const { return showPermissionHelp_; }
  bool showClipboard() const { return showClipboard_; }
  bool showClipboardRevoked() const { return showClipboardRevoked_; }
  void setShowPermissionHelp(bool value);
  void setShowClipboard(bool value);

  // For tests.
  StatusView* statusView() const { return status_; }
  LargeSpinner* switchingSpinner() const { return spinner_; }
  ControlledElsewhereBadge* badge() const { return badge_; }
  ClipboardSheet* clipboardSheet() const { return sheet_; }
  // The alert shown for a title key, if it is up.
  QMessageBox* alert(std::string_view titleKey) const;

 signals:
  // isActive() changed: the focused values changed with it.
  void activeChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Alert {
    std::string_view title;
    std::function<bool()> isRaised;
    std::function<void()> dismissed;
    std::function<QString()> message;
    QPointer<QMessageBox> box;
  };

  StatusFacts statusFacts() const;
  void refresh();
  void refreshAlerts();
  void clipboardRevokedChanged();
  void layoutLayers();

  Inputs inputs_;
  MirrorDisplay& display_;
  QWidget* picture_;
  StatusView* status_;
  LargeSpinner* spinner_;
  ControlledElsewhereBadge* badge_;
  QPointer<ViewerToolbar> toolbar_;
  QPointer<ClipboardSheet> sheet_;

  bool showPermissionHelp_ = false;
  bool showClipboard_ = false;
  bool showClipboardRevoked_ = false;
  bool appeared_ = false;  // between appear() and disappear()
  bool lastShowsVideo_ = false;
  bool lastActive_ = false;
  bool lastClipboardRevoked_ = false;
  std::array<Alert, 5> alerts_;
  DisplayWatch watch_;
};

}  // namespace velmoria::screen
