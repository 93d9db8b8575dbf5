/*
 * Shows the saved computers as rows of a form card, with the keyring state and the last problem
 * beside them. The model holds the data: button presses go to it or to the owner's actions, and a
 * change it reports runs update(), which rebuilds the computer rows and recomputes what is
 * visible. The only state kept here besides the widgets is whether the add sheet is up, which
 * silences the note.
 */
#include "VelmoriaRemote/Main/OtherMacsSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "VelmoriaRemote/Main/PairedDeviceLook.h"
#include "VelmoriaRemote/Models/OtherMacs.h"
#include "VelmoriaRemote/Words/KeychainWords.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Form/MacFormNote.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Glass/RowActionButton.h"

namespace velmoria {

namespace {}  // namespace

OtherMacsSection::OtherMacsSection(std::shared_ptr<OtherMacs> others, Actions actions, QWidget* parent)
    : QWidget(parent), others_(std::move(others)), actions_(std::move(actions)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  section_ = new ui::MacFormSection(remoteText("viewerSectionTitle"));
  addMac_ = new ui::RowActionButton(remoteText("viewerAddMac"), QStringLiteral("plus"), [this] {
    // Cleared before the sheet opens, so it does not start with the refusal of an earlier link.
    others_->clearProblem();
    if (actions_.add) actions_.add();
  });
  section_->setAccessory(addMac_);
  noMacs_ = new ui::MacFormRow(remoteText("viewerNoMacs"), std::nullopt,
                               new ui::MacFormSymbol(QStringLiteral("display.2")));
  section_->addRow(noMacs_);
  retry_ = new ui::RowActionButton(remoteText("viewerRetry"), QStringLiteral("arrow.clockwise"),
                                   [this] { others_->load(); });
  keyring_ = new ui::MacFormRow(remoteText("keychainWaitingTitle"), std::nullopt,
                                new ui::MacFormSymbol(QStringLiteral("lock")), retry_);
  // Hidden from the start, since a row is wanted only once update() finds the keyring asking or a
  // read failed.
  keyring_->hide();
  section_->addRow(keyring_);

  note_ = new ui::MacFormNote(QString());
  column->addWidget(section_);
  column->addWidget(note_);

  subscription_ = others_->subscribe([this] { update(); });
  // Fills the section from what the model holds now, without waiting for its next change.
  update();
}

OtherMacsSection::~OtherMacsSection() = default;

void OtherMacsSection::setAddingMac(bool adding) {
  // An unchanged value returns here, because update() would throw away and rebuild the computer
  // rows for nothing.
  if (adding == addingMac_) return;
  addingMac_ = adding;
  update();
}

std::vector<ui::MacFormRow*> OtherMacsSection::macRows() const {
  std::vector<ui::MacFormRow*> rows;
  // The pointers are guarded: a row deleted elsewhere reads as null and is skipped, so callers get
  // live rows only.
  for (const QPointer<ui::MacFormRow>& row : rows_)
    if (row) rows.push_back(row);
  return rows;
}

void OtherMacsSection::update() {
  // A row's own remove button may have started this: the old rows leave the
  // card now and are deleted once that press is over.
  for (const QPointer<ui::MacFormRow>& row : rows_) {
    if (!row) continue;
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
  }
  rows_.clear();

  // Rows are made anew in the model's order, so rows_ matches that order by index.
  const std::vector<MirrorDevicePair>& macs = others_->macs();
  for (const MirrorDevicePair& pair : macs) {
    ui::MacFormRow* row = macRow(pair);
    section_->addRow(row);
    // Shown now, not at the layout's next turn: the card counts it at once.
    row->show();
    rows_.emplace_back(row);
  }
  // Until they are read, the list says nothing about the saved computers
  // but what holds them up.
  const bool loaded = others_->isLoaded();
  // An empty list counts as "none" only after loading; before that it may just be unread.
  noMacs_->setVisible(macs.empty() && loaded);
  const std::optional<platform::KeychainStatus> unreadable = others_->loadProblem();
  // Asking wins over a failure: with loaded false, asking true and an old load problem still set,
  // the row shows the waiting text and no retry button. Once loaded, both flags are false and the
  // row hides, whatever problem remains.
  const bool asking = !loaded && others_->isAskingForKeyring();
  const bool failed = !loaded && !asking && unreadable.has_value();
  // A quick read, or one that succeeded, shows nothing.
  retry_->setVisible(failed);
  keyring_->setVisible(asking || failed);
  // The texts last: setting them lays the row out again, its button included.
  if (asking) {
    keyring_->setTitle(remoteText("keychainWaitingTitle"));
    keyring_->setSubtitle(remoteText("viewerKeyringWaitingDetail"));
  } else if (failed) {
    keyring_->setTitle(remoteText("viewerMacsUnreadableTitle"));
    // Safe to dereference, as failed requires unreadable to hold a value.
    keyring_->setSubtitle(KeychainWords::retry(*unreadable));
  }

  const std::optional<std::string> problem = others_->problemMessage();
  // With no problem the old text stays in place, and the next line hides the note.
  if (problem) note_->setText(remoteTexts().text(*problem));
  note_->setVisible(problem.has_value() && !addingMac_);
}

// Returns a row without adding it to the card; update() does that and tracks it for the next
// rebuild.
ui::MacFormRow* OtherMacsSection::macRow(const MirrorDevicePair& pair) {
  auto* buttons = new QWidget;
  auto* line = new QHBoxLayout(buttons);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->setAlignment(Qt::AlignVCenter);
  line->addWidget(
      new ui::RowActionButton(remoteText("viewerViewMac"), QStringLiteral("play.fill"), [this, pair] {
        if (actions_.view) actions_.view(pair);
      }));
  // The pair is captured by value, so the button does not depend on the list entry it was built
  // from, which removal takes out of the model.
  line->addWidget(new ui::RowActionButton(remoteText("viewerRemoveMac"), QStringLiteral("minus"),
                                          [this, pair] { others_->remove(pair); }));

  const PairedDeviceLook look = macFormLook(pair.form);
  return new ui::MacFormRow(QString::fromStdString(pair.addresses.name), std::nullopt,
                            new ui::MacFormPicture(look.symbol, look.name), buttons);
}

}  // namespace velmoria
