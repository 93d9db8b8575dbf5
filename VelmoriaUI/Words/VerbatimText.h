#pragma once

#include <QString>

namespace velmoria::ui {

// A name shown as it is (a computer's, a display's) where Qt would read
// marks into it.

// For the text of a button, a menu or a menu item: every "&" doubled, so
// that it shows as itself and makes no keyboard mnemonic.
QString withoutMnemonics(const QString& name);

// For a window title: a "[*]" in it doubled, which Qt would otherwise take
// for the place of the window's modified mark and drop.
QString asWindowTitle(const QString& name);

}  // namespace velmoria::ui
