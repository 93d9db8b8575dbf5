// Opening at login: the status rules and the turn-on/turn-off flow against a
// scripted platform, and the default binding to the XDG autostart entry.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "VelmoriaPermissions/LoginItem.h"
#include "VelmoriaPlatform/Desktop/AutostartEntry.h"
#include "VelmoriaPlatform/Desktop/DesktopOpener.h"
#include "VelmoriaPlatform/Desktop/DetachedProcess.h"

namespace velmoria {
namespace {

using Status = LoginItem::Status;

// A platform that answers with `status` and records what it was asked.
struct ScriptedPlatform {
  // The tests fill this struct by position, so status and afterRegister must stay the first two
  // members, in this order.
  Status status = Status::notRegistered;
  // What the status becomes after a registration, unless it throws.
  Status afterRegister = Status::enabled;
  bool registerFails = false;
  bool unregisterFails = false;
  int registers = 0;
  int unregisters = 0;
  int settingsOpened = 0;

  // The callbacks point at this object, so it must outlive the item. The counts live here and can
  // still be read after a temporary item is gone.
  LoginItem item() {
    return LoginItem([this] { return status; },
                     [this] {
                       ++registers;
                       // Counted before the throw, so a refused attempt still shows up in
                       // registers, while status keeps its old value.
                       if (registerFails) throw std::runtime_error("registration refused");
                       status = afterRegister;
                     },
                     [this] {
                       ++unregisters;
                       if (unregisterFails) throw std::runtime_error("unregistration refused");
                       status = Status::notRegistered;
                     },
                     [this] { ++settingsOpened; });
  }
};

TEST(LoginItemTest, EnabledMeansOnOrWaitingForApproval) {
  // Each row is a raw status, whether it counts as on, and whether it waits for approval. Only 1
  // and 2 count as on, and only 2 waits; values such as 7 and -1 check that unfamiliar numbers
  // read as off.
  const std::tuple<int, bool, bool> cases[] = {
      {0, false, false}, {1, true, false},  {2, true, true},
      {3, false, false}, {7, false, false}, {-1, false, false},
  };
  for (const auto& [raw, enabled, approval] : cases) {
    ScriptedPlatform platform{static_cast<Status>(raw)};
    const LoginItem item = platform.item();
    EXPECT_EQ(item.isEnabled(), enabled) << raw;
    EXPECT_EQ(item.needsApproval(), approval) << raw;
  }
}

TEST(LoginItemTest, TurningOnOpensTheSettingsOnlyWhenApprovalIsNeeded) {
  // Registration moves the status to requiresApproval, which already counts as on, so setEnabled
  // gives true and the settings open once.
  ScriptedPlatform approval{Status::notRegistered, Status::requiresApproval};
  EXPECT_TRUE(approval.item().setEnabled(true));
  EXPECT_EQ(approval.registers, 1);
  EXPECT_EQ(approval.settingsOpened, 1);

  ScriptedPlatform plain;
  EXPECT_TRUE(plain.item().setEnabled(true));
  EXPECT_EQ(plain.settingsOpened, 0);

  ScriptedPlatform refused;
  // The throw leaves the status at notRegistered, so the result is false and there is no approval
  // to open the settings for.
  refused.registerFails = true;
  EXPECT_FALSE(refused.item().setEnabled(true)) << "the error is dropped; the status tells";
  EXPECT_EQ(refused.registers, 1);
  EXPECT_EQ(refused.settingsOpened, 0);
}

TEST(LoginItemTest, TurningOffUnregistersAndGivesWhatThePlatformReportsAfterwards) {
  ScriptedPlatform pending{Status::requiresApproval};
  EXPECT_FALSE(pending.item().setEnabled(false));
  EXPECT_EQ(pending.unregisters, 1);
  EXPECT_EQ(pending.settingsOpened, 0);

  ScriptedPlatform stuck{Status::enabled};
  // The refused unregistration leaves the status at enabled, so turning off gives true: the result
  // is the state afterwards, not whether the call succeeded.
  stuck.unregisterFails = true;
  EXPECT_TRUE(stuck.item().setEnabled(false));
}

// Runs the login item against a real entry file in a temporary folder of its own, while commands
// meant for the desktop are recorded instead of started.
class AutostartLoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velmoria-login-XXXXXX";
    folder_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Each call makes a new item, so what one call changes reaches the next only through the file on
  // disk. The opener keeps a pointer to the fixture and adds each command line to launched_.
  LoginItem item(const std::filesystem::path& entry) {
    return LoginItem(
        platform::AutostartEntry(entry),
        platform::DesktopOpener([this](const std::vector<std::string>& argv) { launched_.push_back(argv); }));
  }

  std::filesystem::path folder_;
  std::vector<std::vector<std::string>> launched_;
};

TEST_F(AutostartLoginItemTest, RegistersThisExecutableInTheAutostartFolderAndRemovesItAgain) {
  const std::filesystem::path entry = folder_ / "autostart" / platform::AutostartEntry::fileName;
  EXPECT_FALSE(item(entry).isEnabled());

  EXPECT_TRUE(item(entry).setEnabled(true));
  std::ifstream file(entry);
  std::stringstream text;
  text << file.rdbuf();
  // The line breaks on both sides make sure that Exec is a whole line of its own, with nothing
  // before the key or after the value.
  EXPECT_NE(
      text.str().find("\nExec=" + platform::AutostartEntry::execValue(platform::currentExecutable()) + "\n"),
      std::string::npos)
      << text.str();
  EXPECT_TRUE(item(entry).isEnabled());
  EXPECT_FALSE(item(entry).needsApproval());
  EXPECT_TRUE(launched_.empty()) << "approval is never asked for";

  // The desktop's startup settings hid it: it reads as off.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  // The temporary stream was closed at the end of its statement, so the added line is on disk
  // before this item reads the file.
  EXPECT_FALSE(item(entry).isEnabled());

  // Turning off a hidden entry, which reads as off already, must still delete its file.
  EXPECT_FALSE(item(entry).setEnabled(false));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(AutostartLoginItemTest, OpenSettingsShowsTheAutostartFolderThroughXdgOpen) {
  // Neither config nor autostart exists yet, so opening the settings has to make both levels.
  const std::filesystem::path entry = folder_ / "config" / "autostart" / platform::AutostartEntry::fileName;
  item(entry).openSettings();
  // An assertion that ends the test, because the next check reads element 0.
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0],
            (std::vector<std::string>{"xdg-open", (folder_ / "config" / "autostart").string()}));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "config" / "autostart"))
      << "made, so there is something to show";
}

TEST_F(AutostartLoginItemTest, AFolderThatCannotBeMadeLeavesItOff) {
  // A regular file named config blocks the creation of config/autostart below it. Turning on must
  // then give false instead of letting an error out.
  std::ofstream(folder_ / "config") << "a file where the folder should be";
  const std::filesystem::path entry = folder_ / "config" / "autostart" / platform::AutostartEntry::fileName;
  EXPECT_FALSE(item(entry).setEnabled(true));
  EXPECT_FALSE(item(entry).isEnabled());
}

}  // namespace
}  // namespace velmoria
