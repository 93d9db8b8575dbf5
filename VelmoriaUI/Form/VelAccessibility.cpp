/*
 * Tells assistive technologies what the custom-painted widgets are, what they say and what can be
 * done with them. installVelAccessibility() registers one factory with Qt; when an interface is
 * wanted for an object, the factory picks the adapter that matches its type. The adapters store no
 * state of their own: they read the widget at the time of the query and pass actions on to it.
 * Their static_casts rely on the factory having checked the type, so an adapter must be built only
 * for its own widget class.
 */
#include "VelmoriaUI/Form/VelAccessibility.h"

#include "VelmoriaUI/Form/MacFormLink.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Marks/MakerMark.h"
#include "VelmoriaUI/Panel/PanelEdge.h"
#include "VelmoriaUI/Shell/ShellSidebar.h"
#include "VelmoriaUI/Shell/SidebarRow.h"

#include <QAccessibleWidget>

#include <mutex>

namespace velmoria::ui {

namespace {

// Presented as a single graphic with no children. MacFormPicture is served by this class too,
// since it derives from MacFormSymbol.
class SymbolAccessible : public QAccessibleWidget {
 public:
  explicit SymbolAccessible(MacFormSymbol* symbol) : QAccessibleWidget(symbol, QAccessible::Graphic) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Without a label the icon is decoration: nothing to announce.
    if (!static_cast<MacFormSymbol*>(widget())->label()) s.invisible = true;
    return s;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
};

// A maker's mark is decoration beside the text that names the maker.
class MarkAccessible : public QAccessibleWidget {
 public:
  explicit MarkAccessible(MakerMark* mark) : QAccessibleWidget(mark, QAccessible::Graphic) {}

  // Invisible in every case, where a symbol's state depends on its label.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
};

class SwitchAccessible : public QAccessibleWidget {
 public:
  explicit SwitchAccessible(MacSwitch* control) : QAccessibleWidget(control, QAccessible::CheckBox) {
    // Marks toggled(bool) as a controlling signal, so Qt can report objects connected to it as
    // controlled by this switch.
    addControllingSignal(QStringLiteral("toggled(bool)"));
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    // Read at each query, so it gives the new state as soon as the switch is toggled, even while
    // the knob is still sliding.
    s.checked = static_cast<MacSwitch*>(widget())->isChecked();
    return s;
  }
  QStringList actionNames() const override { return {toggleAction()}; }
  void doAction(const QString& name) override {
    // Press is accepted as well, though only toggle is listed. Going through click() emits
    // clicked(bool) as a user's change would, which setOn() does not; Qt ignores click() on a
    // disabled button.
    if (name == toggleAction() || name == pressAction()) static_cast<MacSwitch*>(widget())->click();
  }
};

// A panel's resize strip: one adjustable element whose value is the
// panel's width.
class PanelEdgeAccessible : public QAccessibleWidget {
 public:
  explicit PanelEdgeAccessible(PanelEdge* edge) : QAccessibleWidget(edge, QAccessible::Slider) {}

  QString text(QAccessible::Text t) const override {
    // Only the value is replaced; the name and the description still come from the widget's
    // ordinary accessible properties.
    if (t == QAccessible::Value) return edge()->valueText();
    return QAccessibleWidget::text(t);
  }
  // No children are reported, which keeps the strip a single element whatever widgets it may hold.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& name) override {
    // The size of a step is left to the panel edge; this only translates the action's name into a
    // call.
    if (name == increaseAction()) edge()->increment();
    if (name == decreaseAction()) edge()->decrement();
  }

 private:
  PanelEdge* edge() const { return static_cast<PanelEdge*>(widget()); }
};

// A sidebar section's title names the rows under it.
class HeadingAccessible : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(SidebarSectionTitle* title) : QAccessibleWidget(title, QAccessible::Heading) {}

  QString text(QAccessible::Text t) const override {
    // Takes the name from the title's own text, so no separate accessible name has to be kept in
    // step with it.
    if (t == QAccessible::Name) return static_cast<SidebarSectionTitle*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

// A sidebar row is a button only when it has an action; a selected row says
// so.
class SidebarRowAccessible : public QAccessibleWidget {
 public:
  explicit SidebarRowAccessible(SidebarRow* row)
      : QAccessibleWidget(row, row->hasAction() ? QAccessible::Button : QAccessible::StaticText) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    // Selectable is reported for all rows, with or without an action, so that a row that is not
    // selected can be told from one that cannot be.
    s.selected = row()->isSelected();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return row()->title();
    // The count is given as the value and not joined to the name, so the name stays the same when
    // the count changes.
    if (t == QAccessible::Value) return row()->countText();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return row()->hasAction() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    // Checks again, because a caller may ask for press without having looked at actionNames().
    if (name == pressAction() && row()->hasAction()) row()->click();
  }

 private:
  SidebarRow* row() const { return static_cast<SidebarRow*>(widget()); }
};

// A link row opens a page: a link, not a button.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(MacFormLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    auto* link = static_cast<MacFormLink*>(widget());
    if (t == QAccessible::Name) return link->text();
    // The destination is given as the value, so the link's target can be read out apart from its
    // title.
    if (t == QAccessible::Value) return link->destination().toString();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) static_cast<MacFormLink*>(widget())->click();
  }
};

// The class name Qt passes is not used: qobject_cast tests the object itself and so accepts
// subclasses too. If one of these classes came to derive from another, the derived one would have
// to be tested first. Null means the object is not handled here and lets Qt look further.
QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* control = qobject_cast<MacSwitch*>(object)) return new SwitchAccessible(control);
  if (auto* symbol = qobject_cast<MacFormSymbol*>(object)) return new SymbolAccessible(symbol);
  if (auto* mark = qobject_cast<MakerMark*>(object)) return new MarkAccessible(mark);
  if (auto* edge = qobject_cast<PanelEdge*>(object)) return new PanelEdgeAccessible(edge);
  if (auto* title = qobject_cast<SidebarSectionTitle*>(object)) return new HeadingAccessible(title);
  if (auto* row = qobject_cast<SidebarRow*>(object)) return new SidebarRowAccessible(row);
  if (auto* link = qobject_cast<MacFormLink*>(object)) return new LinkAccessible(link);
  return nullptr;
}

}  // namespace

void installVelAccessibility() {
  // Widget constructors such as MacSwitch's call this each time, so repeated calls must be
  // harmless; call_once registers the factory on the first.
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(&factory); });
}

}  // namespace velmoria::ui
