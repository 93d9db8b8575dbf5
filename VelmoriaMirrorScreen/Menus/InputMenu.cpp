/*
 * Builds a menu of input modes that follows the display's state. Each change of mode, role,
 * control or volume support rebuilds all the rows from fresh facts, and so does choosing a row.
 * The same pass updates the icon and description of the menu's own entry, and emits labelChanged
 * when the icon differs. The display is held by reference and must outlive the menu.
 */
#include "VelmoriaMirrorScreen/Menus/InputMenu.h"

#include <QActionGroup>

#include "VelmoriaMirrorScreen/Menus/InputStatus.h"
#include "VelmoriaMirrorScreen/Support/DisplayFacts.h"
#include "VelmoriaMirrorScreen/Support/MenuReset.h"
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

using Mode = MirrorDisplay::InputMode;

std::string_view inputModeTitle(Mode mode) {
  switch (mode) {
    case Mode::direct:
      return "viewingInputControl";
    case Mode::trackpad:
      return "viewingInputTrackpad";
    case Mode::viewOnly:
      return "viewingInputViewOnly";
  }
  return "viewingInputControl";
}

QString inputModeSymbol(Mode mode) {
  switch (mode) {
    case Mode::direct:
      return QStringLiteral("cursorarrow");
    case Mode::trackpad:
      return QStringLiteral("rectangle.and.hand.point.up.left");
    case Mode::viewOnly:
      return QStringLiteral("eye");
  }
  return QStringLiteral("cursorarrow");
}

InputMenu::InputMenu(MirrorDisplay& display, std::function<void()> permissionHelp, QWidget* parent)
    : QMenu(parent), display_(display), permissionHelp_(std::move(permissionHelp)) {
  setTitle(screenText("viewingInputModeMac"));
  watch_.watch([this] { refresh(); }, display_.mode(), display_.role(), display_.hasControl(),
               display_.volumeSupport());
  refresh();
}

void InputMenu::refresh() {
  resetMenu(this);
  const InputFacts facts = inputFacts(display_);
  const Mode mode = display_.mode().get();
  const auto status = inputStatusText(facts);
  // A disabled row serves as plain status text above the choices.
  if (status) addAction(screenText(*status))->setEnabled(false);

  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (const Mode row : {Mode::direct, Mode::viewOnly}) {
    // View only is always listed, direct only when it is current or may be chosen. Trackpad has no
    // row, so in that mode no row is checked.
    if (!(row == Mode::viewOnly || row == mode || canChooseInputMode(facts))) continue;
    QAction* action = addAction(symbolIcon(inputModeSymbol(row)), screenText(inputModeTitle(row)));
    action->setCheckable(true);
    action->setChecked(row == mode);
    action->setData(int(row));
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, row] {
      display_.setMode(row);
      // The controller decides: the check follows its mode again.
      refresh();
    });
  }

  if (facts.hostLacksInputSupport) {
    QAction* help =
        addAction(symbolIcon(QStringLiteral("info.circle")), screenText("macInputPermissionHelp"));
    connect(help, &QAction::triggered, this, [this] {
      // Calling an empty std::function would throw.
      if (permissionHelp_) permissionHelp_();
    });
  }

  // Without the control role the eye is shown whatever the mode, so direct mode alone does not
  // give the pointer icon.
  const QString symbol =
      display_.role().get() == MirrorDisplayRole::control ? inputModeSymbol(mode) : QStringLiteral("eye");
  setAccessibleDescription(status ? screenText(*status) : screenText(inputModeTitle(mode)));
  menuAction()->setIcon(symbolIcon(symbol));
  // Keeps rebuilds that leave the symbol alone from emitting the signal.
  if (symbol != labelSymbol_) {
    labelSymbol_ = symbol;
    emit labelChanged();
  }
}

}  // namespace velmoria::screen
