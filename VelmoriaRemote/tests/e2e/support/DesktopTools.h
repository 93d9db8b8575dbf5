#pragma once

#include <QRect>

#include <optional>
#include <string>

#include "VelmoriaRemote/tests/e2e/support/AppComputer.h"

namespace velmoria::apptest {

// What a person does at a computer, through the X tools a desktop has.

// The text on the computer's CLIPBOARD (`xclip -o`); none while nobody owns it.
std::optional<std::string> readClipboard(const AppComputer& computer);

// Types `text` into the window that has the keyboard (`xdotool type`).
bool typeText(const AppComputer& computer, const std::string& text);

// Presses a key combination such as "Return" or "ctrl+q" (`xdotool key`).
bool pressKeys(const AppComputer& computer, const std::string& keys);

// Moves the pointer to (x, y) on the screen and clicks the left button.
bool clickAt(const AppComputer& computer, int x, int y);

// The first visible window whose title matches `pattern` (`xdotool search`).
std::optional<std::string> findWindow(const AppComputer& computer, const std::string& pattern);

// Where `window` is on the screen, in pixels (`xdotool getwindowgeometry`).
std::optional<QRect> windowGeometry(const AppComputer& computer, const std::string& window);

// Asks `window` to close, as a window manager's close button does.
bool closeWindow(const AppComputer& computer, const std::string& window);

// Gives `window` the keyboard; true once the X server reports it focused.
bool focusWindow(const AppComputer& computer, const std::string& window);

}  // namespace velmoria::apptest
