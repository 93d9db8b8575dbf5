/*
 * Two checkable menus are rebuilt from the display's observed values instead of being edited in
 * place. Each constructor registers refresh() with its watch and then calls it once for the first
 * fill. A click passes the choice to the display and refills the menu, so the check marks come
 * from what the display reports and not from the click itself.
 */
#include "VelmoriaMirrorScreen/Menus/QualityMenu.h"
#include "VelmoriaUI/Words/VerbatimText.h"

#include <QActionGroup>

#include "VelmoriaMirrorScreen/Menus/DisplayRowTitle.h"
#include "VelmoriaMirrorScreen/Support/MenuReset.h"
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

QualityMenu::QualityMenu(MirrorDisplay& display, QWidget* parent) : QMenu(parent), display_(display) {
  setTitle(screenText("viewingQuality"));
  setIcon(symbolIcon(QStringLiteral("slider.horizontal.3")));
  watch_.watch([this] { refresh(); }, display_.quality());
  refresh();
}

void QualityMenu::refresh() {
  resetMenu(this);
  auto* group = new QActionGroup(this);
  for (const MirrorQuality quality : RawValueTraits<MirrorQuality>::allCases) {
    QAction* action = addAction(screenText(qualityTitle(quality)));
    action->setCheckable(true);
    action->setChecked(display_.quality().get() == quality);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, quality] {
      display_.chooseQuality(quality);
      // Qt has already moved the check to the clicked row; refilling puts it back on the display's
      // own value, even if the request changed nothing.
      refresh();
    });
  }
}

DisplayMenu::DisplayMenu(MirrorDisplay& display, QWidget* parent) : QMenu(parent), display_(display) {
  setTitle(screenText("viewingDisplays"));
  setIcon(symbolIcon(QStringLiteral("display.2")));
  watch_.watch([this] { refresh(); }, display_.displays(), display_.pair(), display_.switching());
  refresh();
}

void DisplayMenu::refresh() {
  resetMenu(this);
  const auto& list = display_.displays().get();
  // The menu was emptied above, so this early return leaves no rows from an earlier list.
  if (!display_.canSwitchDisplays() || !list) return;
  addSection(screenText("viewingDisplays"));
  // Without an active choice the mark falls back to automatic, which has no row here, so no row
  // ends up checked.
  const MirrorDisplayChoice marked = display_.activeChoice().value_or(MirrorDisplayChoice::automatic());
  auto* group = new QActionGroup(this);
  const auto& displays = list->displays;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const MirrorRemoteDisplay& row = displays[i];
    QAction* action =
        addAction(symbolIcon(displayRowSymbol(row)), ui::withoutMnemonics(displayRowTitle(row, i, displays)));
    action->setCheckable(true);
    action->setChecked(marked == MirrorDisplayChoice::display(row.id));
    group->addAction(action);
    // The handler captures the id by value, because the row reference points into a list that may
    // be replaced before the click.
    const std::uint32_t id = row.id;
    connect(action, &QAction::triggered, this, [this, id] {
      display_.chooseDisplay(id);
      refresh();
    });
  }
  if (display_.canShowAll()) {
    QAction* all = addAction(symbolIcon(QStringLiteral("display.2")), screenText("viewingDisplayAll"));
    all->setCheckable(true);
    all->setChecked(marked == MirrorDisplayChoice::all());
    group->addAction(all);
    connect(all, &QAction::triggered, this, [this] {
      display_.showAllDisplays();
      refresh();
    });
  }
}

}  // namespace velmoria::screen
