#pragma once

class QMenu;

namespace velmoria::screen {

// Empties `menu` for a rebuild. The old actions (and submenus, and action
// groups owned by the menu) are deleted later, never at once: a rebuild may
// run inside the triggered signal of one of them.
void resetMenu(QMenu* menu);

}  // namespace velmoria::screen
