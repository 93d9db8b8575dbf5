#pragma once

namespace velmoria::ui {

// Makes the kit's painted widgets known to assistive technologies with the
// right roles (a symbol as a graphic that is hidden without a label, a
// maker's mark as a hidden graphic, the switch as a check box, a panel's
// resize strip as an adjustable slider). Installed once per process, on first use of such
// a widget; harmless to call again.
void installVelAccessibility();

}  // namespace velmoria::ui
