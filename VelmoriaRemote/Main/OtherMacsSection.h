#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria::ui {
class MacFormNote;
class MacFormRow;
class MacFormSection;
class RowActionButton;
}  // namespace velmoria::ui

namespace velmoria {

class OtherMacs;
struct MirrorDevicePair;

// The main window's block about viewing other computers: one row per saved
// computer with its view and remove buttons (or a row saying there are
// none), the add-computer button, and a note with why the last link was
// refused, hidden while the add-computer sheet is up. Until the saved
// computers are read, a row says that the keyring is waiting to be
// unlocked, or why they could not be read, with a button to try again. It
// follows the viewer model as it changes. Main thread only.
class OtherMacsSection : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    // The view button of a row.
    std::function<void(const MirrorDevicePair& pair)> view;
    // The add-computer button, after the old problem was cleared.
    std::function<void()> add;
  };

  OtherMacsSection(std::shared_ptr<OtherMacs> others, Actions actions, QWidget* parent = nullptr);
  ~OtherMacsSection() override;

  // While the add-computer sheet is up, its own text shows the problem.
  void setAddingMac(bool adding);

  ui::MacFormSection* section() const { return section_; }
  ui::RowActionButton* addMacButton() const { return addMac_; }
  ui::MacFormRow* noMacsRow() const { return noMacs_; }
  // The row about the keyring, shown while the saved computers are not read.
  ui::MacFormRow* keyringRow() const { return keyring_; }
  ui::RowActionButton* retryButton() const { return retry_; }
  ui::MacFormNote* note() const { return note_; }
  std::vector<ui::MacFormRow*> macRows() const;

 private:
  void update();
  ui::MacFormRow* macRow(const MirrorDevicePair& pair);

  const std::shared_ptr<OtherMacs> others_;
  const Actions actions_;
  bool addingMac_ = false;

  ui::MacFormSection* section_;
  ui::RowActionButton* addMac_;
  ui::MacFormRow* noMacs_;
  ui::MacFormRow* keyring_;
  ui::RowActionButton* retry_;
  ui::MacFormNote* note_;
  std::vector<QPointer<ui::MacFormRow>> rows_;
  ObservationSubscription subscription_;
};

}  // namespace velmoria
