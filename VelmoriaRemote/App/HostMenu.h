#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

#include "VelmoriaPlatform/Support/Observation.h"

class QAction;
class QMenu;

namespace velmoria {

class HostModel;

// The menu of the menu-bar item: sharing on or off, the connected viewers
// (a note and "disconnect all", shown only while any is connected), the main
// window, the update check (only with a callback) and quitting. The items
// stay in place and follow the host model's isOn and connections.
// Each action's objectName is its text key ("separator" for the line).
// Main thread only.
class HostMenu : public QObject {
  Q_OBJECT

 public:
  // The item's label: whether a viewer is connected, as a symbol with a
  // label for assistive technologies.
  struct Icon {
    bool isSharing = false;

    QString symbol() const;
    QString accessibilityLabel() const;
    // Drawn to read on light and dark panels alike.
    QImage image(int side) const;
    QIcon icon() const;
  };

  using OpenWindow = std::function<void(std::string_view id)>;

  HostMenu(std::shared_ptr<HostModel> model, std::function<void()> checkForUpdates, OpenWindow openWindow,
           QObject* parent = nullptr);
  ~HostMenu() override;

  QMenu* menu() const { return menu_; }
  // The actions shown now, top to bottom.
  QList<QAction*> shownActions() const;

 private:
  void update();

  std::shared_ptr<HostModel> model_;
  std::function<void()> checkForUpdates_;
  OpenWindow openWindow_;
  QMenu* menu_;
  QAction* toggle_;
  QAction* connected_;
  QAction* disconnect_;
  ObservationSubscription isOnSubscription_;
  ObservationSubscription connectionsSubscription_;
};

}  // namespace velmoria
