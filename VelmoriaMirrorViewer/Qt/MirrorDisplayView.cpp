#include "VelmoriaMirrorViewer/Qt/MirrorDisplayView.h"

#include <QVBoxLayout>

#include <stdexcept>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"

namespace velmoria {

MirrorDisplayView::MirrorDisplayView(const std::shared_ptr<MirrorDisplay>& display, QWidget* parent)
    : QWidget(parent), owned_(std::dynamic_pointer_cast<MirrorMacInputView>(display->input())) {
  if (!owned_) throw std::invalid_argument("the display was not made with a Qt input view");
  input_ = owned_.get();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Takes it from another display view that shows it.
  layout->addWidget(owned_.get());
  owned_->show();
  setFocusProxy(owned_.get());
}

MirrorDisplayView::~MirrorDisplayView() {
  // Handed back before QWidget's destructor would delete it with the other
  // children.
  if (input_ && input_->parentWidget() == this) {
    input_->hide();
    input_->setParent(nullptr);
  }
}

MirrorMacInputView* MirrorDisplayView::input() const {
  return input_ && input_->parentWidget() == this ? input_.data() : nullptr;
}

}  // namespace velmoria
