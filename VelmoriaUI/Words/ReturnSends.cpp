/*
 * Puts an event filter on a text field that decides, from the key and its modifiers, whether
 * Return runs the action, breaks the line or stays with the field. Returning true from the filter
 * keeps the key from the field; returning false lets it through.
 */
#include "VelmoriaUI/Words/ReturnSends.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace velmoria::ui {

namespace {

class ReturnSender : public QObject {
 public:
  ReturnSender(QWidget* field, std::function<void()> action)
      : QObject(field), field_(field), action_(std::move(action)) {
    field->installEventFilter(this);
    if (auto* line = qobject_cast<QLineEdit*>(field))
      connect(line, &QLineEdit::returnPressed, this, [this] { action_(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != field_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Key_Enter is the keypad's key and is treated like Return.
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool newline = mods & (Qt::ShiftModifier | Qt::AltModifier);
    if (!newline) {
      // A line edit submits on its own (returnPressed); a text editor would
      // break the line, so it is sent from here.
      if (qobject_cast<QLineEdit*>(field_)) return false;
      action_();
      return true;
    }
    // Reached only with Shift or Alt held; without them the key was dealt with above, whatever
    // Ctrl or Super say.
    if (mods & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field_)) {
      // Text still being composed must land first, or it would end up after the line break.
      QGuiApplication::inputMethod()->commit();
      plain->insertPlainText(QStringLiteral("\n"));
      return true;
    }
    if (auto* rich = qobject_cast<QTextEdit*>(field_)) {
      QGuiApplication::inputMethod()->commit();
      rich->insertPlainText(QStringLiteral("\n"));
      return true;
    }
    return false;
  }

 private:
  QWidget* field_;
  std::function<void()> action_;
};

}  // namespace

void returnSends(QWidget* field, std::function<void()> action) {
  // The sender is a child of the field and is deleted with it. An empty action installs nothing,
  // since calling an empty std::function throws.
  if (field && action) new ReturnSender(field, std::move(action));
}

}  // namespace velmoria::ui
