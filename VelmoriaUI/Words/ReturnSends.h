#pragma once

#include <functional>

class QWidget;

namespace velmoria::ui {

// Makes Return send in a text field: Return alone runs `action` (and inserts
// nothing); Shift-Return or Alt-Return insert a line break instead, after
// committing any text the input method is still composing; with Ctrl or
// Super held as well the key is left to the field. Works on QLineEdit (whose
// Return already submits; a line break has nowhere to go there),
// QPlainTextEdit and QTextEdit.
void returnSends(QWidget* field, std::function<void()> action);

}  // namespace velmoria::ui
