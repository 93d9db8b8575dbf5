/*
 * Builds a sample settings form from form widgets and hands back pointers to the parts a test acts
 * on. makeSampleForm nests the parts from the outside in: the window holds a surface, the page
 * holds a stack, and the stack takes three sections in turn. The page joins the surface only at
 * the end, once it is filled. The returned struct owns nothing: its pointers are plain ones, and
 * deleting the window deletes the surface inside it.
 */
#include "VelmoriaUI/tests/x11/support/SampleForm.h"

#include "VelmoriaUI/Form/MacFormNote.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Glass/RowActionButton.h"
#include "VelmoriaUI/Window/FormWindowSurface.h"
#include "VelmoriaUI/Words/SharedSetting.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velmoria::uitest {

using namespace ui;

namespace {

// Puts several buttons where a row takes a single widget. Items run from left to right, so
// {{"View", "play.fill"}, {"Remove", "minus"}} gives View, a gap of 8, then Remove. The box comes
// back without a parent, so the caller has to place it.
QWidget* buttons(std::initializer_list<std::pair<const char*, const char*>> items) {
  auto* box = new QWidget;
  // Built on the box, the layout makes each button added to it a child of the box.
  auto* row = new QHBoxLayout(box);
  // Without this the style's default margins would make the box larger than its buttons.
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (const auto& [label, symbol] : items)
    row->addWidget(new RowActionButton(QString::fromUtf8(label), QString::fromUtf8(symbol)));
  return box;
}

}  // namespace

SampleForm makeSampleForm() {
  SampleForm form;
  form.window = new QWidget;
  form.window->resize(460, 720);
  auto* windowLayout = new QVBoxLayout(form.window);
  // With no margins here the surface fills the window's full width of 460.
  windowLayout->setContentsMargins(0, 0, 0, 0);
  form.surface = new FormWindowSurface;
  windowLayout->addWidget(form.surface);

  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  // The inset of 20 on each side leaves the stack 420 of a page 460 wide.
  pageLayout->setContentsMargins(20, 20, 20, 20);
  form.stack = new MacFormStack;
  pageLayout->addWidget(form.stack);

  form.computers = new MacFormSection(QStringLiteral("Other Computers"));
  form.computers->setAccessory(new RowActionButton(QStringLiteral("Add Computer"), QStringLiteral("plus")));
  form.computers->addRow(
      new MacFormRow(QStringLiteral("Studio"), std::nullopt,
                     new MacFormPicture(QStringLiteral("macstudio"), QStringLiteral("Mac Studio")),
                     buttons({{"View", "play.fill"}, {"Remove", "minus"}})));
  form.computers->addRow(
      new MacFormRow(QStringLiteral("Kitchen laptop"), std::nullopt,
                     new MacFormPicture(QStringLiteral("macbook"), QStringLiteral("MacBook")),
                     buttons({{"View", "play.fill"}, {"Remove", "minus"}})));
  // The section and its note share one plain widget, so the stack takes them as a single item.
  // Zero spacing keeps this layout from adding a gap of its own between them.
  auto* computersBlock = new QWidget;
  auto* computersColumn = new QVBoxLayout(computersBlock);
  computersColumn->setContentsMargins(0, 0, 0, 0);
  computersColumn->setSpacing(0);
  computersColumn->addWidget(form.computers);
  computersColumn->addWidget(
      new MacFormNote(QStringLiteral("Paste an invitation link from the other computer to add it here.")));
  form.stack->addItem(computersBlock);

  form.sharing = new MacFormSection(QStringLiteral("This Computer"));
  form.sharingSwitch = new MacSwitch(QStringLiteral("Share This Computer"));
  form.sharingSwitch->setOn(true);
  form.sharing->addRow(new MacFormRow(QStringLiteral("Share This Computer"), std::nullopt,
                                      new MacFormSymbol(QStringLiteral("rectangle.on.rectangle")),
                                      form.sharingSwitch));
  form.sharing->addRow(
      new MacFormRow(QStringLiteral("Screen Recording"),
                     QStringLiteral("Allow screen recording so others can see this screen."),
                     new MacFormSymbol(QStringLiteral("rectangle.dashed.badge.record")),
                     new RowActionButton(QStringLiteral("Allow"), QStringLiteral("arrow.up.forward"))));
  form.sharing->addRow(new MacFormRow(QStringLiteral("Studio iPad"), QStringLiteral("Viewing"),
                                      new MacFormPicture(QStringLiteral("ipad"), QStringLiteral("iPad")),
                                      buttons({{"Disconnect", "stop.fill"}, {"Remove", "minus"}})));
  form.stack->addItem(form.sharing);

  form.general = new MacFormSection(QStringLiteral("General"));
  // The switch and its row take their title from the same shared setting, so the two texts cannot
  // drift apart. No setOn call follows, unlike for the other switches here.
  form.loginSwitch = new MacSwitch(SharedSettings::title(SharedSetting::openAtLogin));
  form.general->addRow(new MacFormRow(SharedSettings::title(SharedSetting::openAtLogin),
                                      QStringLiteral("Start sharing when you log in."),
                                      SharedSettings::icon(SharedSetting::openAtLogin), form.loginSwitch));
  // Not kept in the returned struct, so a test can reach this switch only through the widget tree.
  auto* awake = new MacSwitch(QStringLiteral("Keep Awake"));
  awake->setOn(true);
  form.general->addRow(new MacFormRow(QStringLiteral("Keep Awake"),
                                      QStringLiteral("Stop this computer sleeping while it is shared."),
                                      new MacFormSymbol(QStringLiteral("cup.and.saucer")), awake));
  auto* menuBar = new MacSwitch(SharedSettings::title(SharedSetting::showInMenuBar));
  menuBar->setOn(true);
  form.general->addRow(new MacFormRow(SharedSettings::title(SharedSetting::showInMenuBar), std::nullopt,
                                      SharedSettings::icon(SharedSetting::showInMenuBar), menuBar));
  form.stack->addItem(form.general);

  form.surface->setForm(page);
  return form;
}

}  // namespace velmoria::uitest
