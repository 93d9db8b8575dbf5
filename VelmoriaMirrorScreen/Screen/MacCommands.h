#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "VelmoriaMirrorScreen/Support/DisplayWatch.h"

class QMenu;
class QMenuBar;

namespace velmoria {
class MirrorDisplay;
}

namespace velmoria::screen {

class MirrorScreen;
class ShortcutItems;

// The menu bar's computer menu: the focused viewer screen's shortcut,
// volume and status items, and the input-permission help for a host that
// lacks it. Present only while the focused window's screen is active.
class MacCommands : public QObject {
  Q_OBJECT
 public:
  explicit MacCommands(QMenuBar* menuBar);
  ~MacCommands() override;

  // The screen of the focused window; none when another window (or none) is
  // focused.
  void setFocusedScreen(MirrorScreen* screen);

  // The menu, for tests; present in the menu bar only while isShown().
  QMenu* menu() const { return menu_; }
  bool isShown() const;

 private:
  void rebuild();
  void addHelp(QMenu& menu);

  QPointer<QMenuBar> menuBar_;
  QMenu* menu_;
  QPointer<MirrorScreen> screen_;
  QMetaObject::Connection activeConnection_;
  std::shared_ptr<MirrorDisplay> display_;
  std::function<void()> permissionHelp_;
  ShortcutItems* items_ = nullptr;
  DisplayWatch watch_;
};

}  // namespace velmoria::screen
