/*
 * Empties a menu for refilling, deleting only what it owns; deletion is deferred, so this can run
 * inside a signal from one of its own actions.
 */
#include "VelmoriaMirrorScreen/Support/MenuReset.h"

#include <QActionGroup>
#include <QMenu>

namespace velmoria::screen {

void resetMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    menu->removeAction(action);
    if (QMenu* submenu = action->menu(); submenu && submenu->parent() == menu) submenu->deleteLater();
    if (action->parent() == menu) action->deleteLater();
  }
  for (QActionGroup* group : menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) {
    group->setParent(nullptr);
    group->deleteLater();
  }
}

}  // namespace velmoria::screen
