#include "VelmoriaRemote/Main/HostView.h"

#include <QDialog>
#include <QVBoxLayout>

#include <utility>

#include "VelmoriaRemote/Main/HostSection.h"
#include "VelmoriaRemote/Main/OtherMacsSection.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Models/OtherMacs.h"
#include "VelmoriaRemote/WindowActions.h"
#include "VelmoriaUI/Environment/VelTint.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/Window/FormWindow.h"
#include "VelmoriaUI/Window/FormWindowRules.h"
#include "VelmoriaUI/Window/FormWindowSurface.h"

namespace velmoria {

namespace {

// The form's padding on every side.
constexpr int padding = 20;

bool isAdding(const HostModel::Phase& phase) {
  return phase.value == HostModel::Phase::Case::opening || phase.value == HostModel::Phase::Case::waiting;
}

}  // namespace

HostView::HostView(std::shared_ptr<HostModel> model, std::shared_ptr<OtherMacs> others,
                   WindowActions& windows, QWidget* general, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      others_(std::move(others)),
      windows_(windows),
      windowSize_(new ui::FormWindow(formWidth, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  surface_ = new ui::FormWindowSurface;
  surface_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  surface_->setMinimumWidth(static_cast<int>(formWidth));
  surface_->setMaximumWidth(static_cast<int>(ui::FormWindowRules::maximumWidth));
  layout->addWidget(surface_);

  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(padding, padding, padding, padding);
  stack_ = new ui::MacFormStack;
  pageLayout->addWidget(stack_);

  otherMacs_ = new OtherMacsSection(others_, {.view = [this](const MirrorDevicePair& pair) { viewMac(pair); },
                                              .add = [this] { setAddingMac(true); }});
  host_ = new HostSection(model_);
  stack_->addItem(otherMacs_);
  stack_->addItem(host_);
  if (general) stack_->addItem(general);

  surface_->setForm(page);
  connect(surface_, &ui::FormWindowSurface::contentHeightChanged, windowSize_,
          [this](double height) { windowSize_->fit(height); });
  windowSize_->fit(surface_->contentHeight());
  ui::formWindow(this, windowSize_);
  ui::velTint(this, ui::Vel::Palette::ink);

  subscriptions_.push_back(model_->onPhaseChange.subscribe([this] { phaseChanged(); }));
}

HostView::~HostView() {
  subscriptions_.clear();
  // The sheets are children of this view's window, which may outlive it. An
  // invitation whose sheet goes with the window ends with it.
  delete addMacSheet_;
  if (addDeviceSheet_) {
    delete addDeviceSheet_;
    cancelLink();
  }
}

void HostView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window opened while a device is being added shows its sheet at once.
  updateAddDeviceSheet();
  // The store reads its saved computers once; later calls return at once.
  others_->load();
}

void HostView::phaseChanged() {
  forgetCopiedLink();
  updateAddDeviceSheet();
}

void HostView::cancelLink() {
  if (isAdding(model_->phase())) model_->cancelAdding();
}

void HostView::removeDevice(const MacPairRecord& record) {
  HostSection::removeDevice(*model_, record);
}

void HostView::viewMac(const MirrorDevicePair& pair) {
  others_->view(pair);
  windows_.open(WindowActions::viewerWindow);
}

void HostView::openPastedLink(const std::optional<QUrl>& link) {
  // Refused: the sheet stays up and the model holds why.
  if (!others_->open(link)) return;
  setAddingMac(false);
  windows_.open(WindowActions::viewerWindow);
}

void HostView::setAddingMac(bool adding) {
  if (adding == addingMac_) return;
  addingMac_ = adding;
  otherMacs_->setAddingMac(adding);
  if (adding) {
    presentAddMacSheet();
  } else if (QDialog* sheet = addMacSheet_) {
    sheet->reject();
  }
}

void HostView::updateAddDeviceSheet() {
  if (isAdding(model_->phase())) {
    if (!addDeviceSheet_) presentAddDeviceSheet();
  } else if (QDialog* sheet = addDeviceSheet_) {
    // Closing because the phase moved on: the phase is no longer one that
    // cancelling would end, so nothing is cancelled.
    sheet->reject();
  }
}

void HostView::addDeviceSheetClosed(QDialog* sheet) {
  if (addDeviceSheet_ == sheet) addDeviceSheet_ = nullptr;
  sheet->deleteLater();
  cancelLink();
}

void HostView::addMacSheetClosed(QDialog* sheet) {
  if (addMacSheet_ == sheet) addMacSheet_ = nullptr;
  sheet->deleteLater();
  others_->clearProblem();
  setAddingMac(false);
}

}  // namespace velmoria
