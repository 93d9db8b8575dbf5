#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

#include "VelmoriaPlatform/Support/Observation.h"

class QLabel;
class QPushButton;

namespace velmoria {

class LinkPasteButton;
class OtherMacs;

// The sheet that adds another computer from its pasted invitation link:
// a message, why the last link was refused (in red, only when it was), a
// cancel button and the paste button. Window-modal over its parent; Escape
// dismisses it. Follows the viewer model's changes.
class AddMacSheet : public QDialog {
  Q_OBJECT

 public:
  using Open = std::function<void(const std::optional<QUrl>&)>;

  AddMacSheet(OtherMacs& others, Open open, QWidget* parent = nullptr);
  ~AddMacSheet() override;

  void refresh();

 protected:
  // The canvas colour behind the content, in the sheet's appearance.
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();

  OtherMacs& others_;
  Open open_;
  ObservationSubscription subscription_;

  QLabel* problem_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  LinkPasteButton* pasteButton_ = nullptr;
};

}  // namespace velmoria
