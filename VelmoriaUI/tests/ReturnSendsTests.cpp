// Return-to-send in text fields, driven with synthetic key presses on Qt's
// offscreen platform.
#include "VelmoriaUI/Words/ReturnSends.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

namespace velmoria::ui {
namespace {

// Both editors go through the same steps, because the filter has a separate branch for each. A
// fresh pair and a fresh counter in each round keep the rounds apart.
TEST(ReturnSends, ReturnSendsAndShiftOrAltReturnBreakTheLine) {
  for (bool rich : {false, true}) {
    SCOPED_TRACE(rich ? "QTextEdit" : "QPlainTextEdit");
    QPlainTextEdit plain;
    QTextEdit richEdit;
    // The cast gives both branches of the conditional one common type.
    QWidget* field = rich ? static_cast<QWidget*>(&richEdit) : &plain;
    auto text = [&] { return rich ? richEdit.toPlainText() : plain.toPlainText(); };
    int sent = 0;
    returnSends(field, [&] { ++sent; });

    QTest::keyClicks(field, QStringLiteral("ab"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sent, 1);
    // Unchanged text shows that the filter kept Return from the editor as well as running the
    // action.
    EXPECT_EQ(text(), QStringLiteral("ab"));

    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(text(), QStringLiteral("ab\n\n"));

    // With Ctrl or Super as well, the field decides; nothing is sent.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
    // Only the counter is checked after these two keys; what the editor does with them is left
    // open.
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier | Qt::MetaModifier);
    EXPECT_EQ(sent, 1);
  }
}

// A line edit sends through returnPressed while the filter lets the key pass, so one Return must
// count once, not twice.
TEST(ReturnSends, LineEditSendsOnReturnOnly) {
  QLineEdit line;
  int sent = 0;
  returnSends(&line, [&] { ++sent; });
  QTest::keyClicks(&line, QStringLiteral("link"));
  QTest::keyClick(&line, Qt::Key_Return);
  EXPECT_EQ(sent, 1);
  QTest::keyClick(&line, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(line.text(), QStringLiteral("link"));
}

}  // namespace
}  // namespace velmoria::ui
