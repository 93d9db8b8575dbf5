// Finding the documents that ship with the program: beside the program
// first, then in the user's and the system's data folders.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "VelmoriaRemote/App/ProgramDocuments.h"

namespace velmoria {
namespace {

// Checks the search order of ProgramDocuments::locate with real files under a temporary root,
// after pointing the data folder variables at folders there. The environment belongs to the whole
// process, so SetUp saves three variables and TearDown puts them back for later tests. HOME is
// among them because the test body changes it.
class ProgramDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    saved_[0] = get("XDG_DATA_HOME");
    saved_[1] = get("XDG_DATA_DIRS");
    saved_[2] = get("HOME");
    ::setenv("XDG_DATA_HOME", (root_ / "user").c_str(), 1);
    // A relative entry is no data folder.
    const std::string dirs = (root_ / "system-a").string() + ":relative:" + (root_ / "system-b").string();
    ::setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
  }
  void TearDown() override {
    restore("XDG_DATA_HOME", saved_[0]);
    restore("XDG_DATA_DIRS", saved_[1]);
    restore("HOME", saved_[2]);
  }
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  // An unset variable differs from an empty one, so nullopt removes the variable instead of
  // setting it to an empty string.
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  void put(const std::filesystem::path& share) {
    std::filesystem::create_directories(share / ProgramDocuments::folder);
    std::ofstream(share / ProgramDocuments::folder / ProgramDocuments::userGuide) << "<html></html>";
  }

  QTemporaryDir dir_;
  std::filesystem::path root_;
  std::optional<std::string> saved_[3];
};

TEST_F(ProgramDocumentsTest, TheCopyBesideTheProgramComesFirstThenTheDataFoldersInOrder) {
  const std::filesystem::path program = root_ / "prefix/bin/velmoria-remote";
  std::filesystem::create_directories(program.parent_path());
  std::ofstream(program) << "";
  const auto found = [&] { return ProgramDocuments::locate(ProgramDocuments::userGuide, program); };
  EXPECT_EQ(found(), std::nullopt);
  // Copies are added from the last place searched to the first and none is removed, so each new
  // result shows that the newly filled folder wins over the earlier ones.
  put(root_ / "system-b");
  EXPECT_EQ(found(), root_ / "system-b/velmoria-remote/user-guide.html");
  put(root_ / "system-a");
  EXPECT_EQ(found(), root_ / "system-a/velmoria-remote/user-guide.html");
  put(root_ / "user");
  EXPECT_EQ(found(), root_ / "user/velmoria-remote/user-guide.html");
  // The program lies in prefix/bin, so the copy that belongs to it is in prefix/share, next to
  // bin.
  put(root_ / "prefix/share");
  EXPECT_EQ(found(), root_ / "prefix/share/velmoria-remote/user-guide.html");
  // Another document is not taken for it.
  EXPECT_EQ(ProgramDocuments::locate(ProgramDocuments::privacyNote, program), std::nullopt);
  // Without XDG_DATA_HOME the user's folder is ~/.local/share.
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  put(root_ / "home/.local/share");
  // The empty program path leaves the copy in prefix/share out of the search, and the home copy
  // wins over those still in system-a and system-b.
  EXPECT_EQ(ProgramDocuments::locate(ProgramDocuments::userGuide, {}),
            root_ / "home/.local/share/velmoria-remote/user-guide.html");
}

}  // namespace
}  // namespace velmoria
