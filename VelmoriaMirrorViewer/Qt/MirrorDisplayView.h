#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace velmoria {

class MirrorDisplay;
class MirrorMacInputView;

// Where a viewer window shows a display controller's input view (with its
// picture): the input view itself fills this widget; no other view is made,
// so every display view of one display shows the same input view (the
// newest takes it). The input view belongs to its controller: when the
// display view goes, the input view is handed back, unparented, not deleted.
class MirrorDisplayView final : public QWidget {
  Q_OBJECT

 public:
  // `display` must have been made with a MirrorMacInputView.
  explicit MirrorDisplayView(const std::shared_ptr<MirrorDisplay>& display, QWidget* parent = nullptr);
  ~MirrorDisplayView() override;

  // The input view shown; null once another display view took it.
  MirrorMacInputView* input() const;

 private:
  std::shared_ptr<MirrorMacInputView> owned_;  // keeps it alive while shown here
  QPointer<MirrorMacInputView> input_;
};

}  // namespace velmoria
