// The paste button on a private X server, reading the CLIPBOARD selection
// that another program (xclip) owns, not the PRIMARY one.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QAbstractButton>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaRemote/Sheets/LinkPasteButton.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

// Borrowed from Qt, which keeps and closes it. It can be used only while the application object
// exists.
xcb_connection_t* connection() {
  return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Returns XCB_NONE both when nobody owns the selection and when a request fails, so a caller that
// waits for an owner just asks again. Each reply is allocated by xcb and must be freed here.
xcb_window_t selectionOwner(const char* name) {
  // The 0 asks the server to create the atom if it doesn't exist yet, so a name no program has
  // used still gets a valid atom.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 0, std::strlen(name), name), nullptr);
  if (!atom) return XCB_NONE;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection(), xcb_get_selection_owner(connection(), atom->atom), nullptr);
  const xcb_window_t window = owner ? owner->owner : XCB_NONE;
  free(owner);
  free(atom);
  return window;
}

// xclip serving `text` as `selection` until the test ends it.
std::unique_ptr<testsupport::ChildProcess> serve(const QTemporaryDir& folder, const char* selection,
                                                 const std::string& text) {
  // The file is named after the selection, so two calls sharing a folder keep apart: "clipboard"
  // with "clipboard.log", "primary" with "primary.log".
  const std::string path = folder.filePath(QString::fromLatin1(selection)).toStdString();
  // The stream is a temporary, flushed and closed at the end of this statement, so the text is
  // complete on disk before xclip starts.
  std::ofstream(path, std::ios::binary) << text;
  // -quiet keeps xclip in the foreground, so the test owns its process.
  return std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{"xclip", "-quiet", "-selection", selection, "-i", path}, -1, path + ".log");
}

TEST(LinkPasteButtonX11, ReadsTheClipboardAnotherProgramOwns) {
  VELMORIA_REQUIRE_X();
  if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
    GTEST_SKIP() << "xclip is not installed; no other program can own the clipboard";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());

  const std::string link = "com.velmoria.remote://connect#eyJ2IjoxfQ";
  // The spaces and line breaks around the link are absent from the expected URL, so the test also
  // covers their removal.
  auto clipboard = serve(folder, "clipboard", "\n  " + link + "  \n");
  // Differs from the clipboard's link, so reading the wrong selection would give another URL and
  // fail.
  auto primary = serve(folder, "primary", "com.velmoria.remote://connect#primary");
  // Starting a process doesn't mean it owns its selection yet; a click before that could find the
  // clipboard empty.
  QTRY_VERIFY_WITH_TIMEOUT(selectionOwner("CLIPBOARD") != XCB_NONE && selectionOwner("PRIMARY") != XCB_NONE,
                           10000);

  // Declared before the button, whose callback refers to it, so it is destroyed after the button.
  std::vector<std::optional<QUrl>> opened;
  LinkPasteButton button([&](const std::optional<QUrl>& url) { opened.push_back(url); });
  uitest::showAndWait(&button);
  button.findChild<QAbstractButton*>(QStringLiteral("pasteButton"))->click();
  // Waits because the text comes from another process and need not be there when click() returns.
  QTRY_COMPARE_WITH_TIMEOUT(opened.size(), std::size_t(1), 10000);
  EXPECT_EQ(opened[0], QUrl(QString::fromStdString(link)));
}

}  // namespace
}  // namespace velmoria
