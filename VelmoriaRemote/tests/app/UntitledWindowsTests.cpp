// Dialogs without a title of their own take the program's name, not the
// file name Qt would give them; titled windows, menus, other windows
// without a title (the tray icon's) and widgets inside a window keep theirs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>

#include "VelmoriaRemote/App/UntitledWindows.h"

namespace velmoria {
namespace {

TEST(UntitledWindowsTest, AnUntitledWindowTakesTheProgramsName) {
  QApplication::setApplicationName("velmoria-remote");
  const UntitledWindows untitled(QStringLiteral("Velmoria Remote"));

  QWidget window;
  window.setWindowTitle(QStringLiteral("Studio «Büro»"));
  window.show();
  QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("Something happened."), QMessageBox::Ok,
                  &window);
  box.show();
  QDialog titled(&window);
  titled.setWindowTitle(QStringLiteral("Add Device"));
  titled.show();
  QMenu menu(&window);
  menu.addAction(QStringLiteral("Quit"));
  menu.popup(QPoint(10, 10));
  auto* inside = new QWidget(&window);
  inside->show();
  QWidget bare;
  bare.show();

  EXPECT_EQ(box.windowTitle(), QStringLiteral("Velmoria Remote"));
  ASSERT_NE(box.windowHandle(), nullptr);
  EXPECT_EQ(box.windowHandle()->title(), QStringLiteral("Velmoria Remote"));
  EXPECT_EQ(titled.windowTitle(), QStringLiteral("Add Device"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Studio «Büro»"));
  EXPECT_TRUE(menu.windowTitle().isEmpty());
  EXPECT_TRUE(inside->windowTitle().isEmpty());
  EXPECT_TRUE(bare.windowTitle().isEmpty());
}

}  // namespace
}  // namespace velmoria
