// Without a Secret Service the keychain must fail clearly and keep nothing:
// no file appears anywhere under the private home these tests give it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "VelmoriaPlatform/Keychain/Keychain.h"

namespace velmoria::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh root_ with an empty home in it, and the home and XDG variables point
// there, so a stray write lands where the test can find it.
class KeychainUnavailableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmoria-nokeyring.XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so pattern names the real folder only after
    // this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "home");
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "home").c_str(), 1);
    // A bus address whose socket does not exist: nothing answers.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "absent-bus").string()).c_str(), 1);
  }

  void TearDown() override { fs::remove_all(root_); }

  // A normal return is recorded as a failure without throwing, so the calls after it are still
  // tried.
  void expectUnavailable(const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "the call succeeded without a keyring";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status(), KeychainStatus::unavailable);
      // Searching backwards from position 0 can match only at index 0, so this checks a prefix and
      // leaves the rest of the message free.
      EXPECT_EQ(std::string(error.what()).rfind("No keyring is available", 0), 0u) << error.what();
    }
  }

  fs::path root_;
};

TEST_F(KeychainUnavailableTest, EveryCallFailsAndNothingIsWritten) {
  const Keychain keychain("com.velmoria.remote.test.absent");
  const Bytes secret = bytesOf(R"({"key":"c2VjcmV0"})");

  expectUnavailable([&] { keychain.save("00112233445566778899aabbccddeeff", secret); });
  expectUnavailable([&] { (void)keychain.loadAll(); });
  expectUnavailable([&] { (void)keychain.load("00112233445566778899aabbccddeeff"); });
  expectUnavailable([&] { keychain.remove("00112233445566778899aabbccddeeff"); });

  // The walk starts at root_, above home, and runs after all four calls; folders may appear, but
  // any other entry fails.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    EXPECT_TRUE(entry.is_directory()) << "written without a keyring: " << entry.path();
  }
}

}  // namespace
}  // namespace velmoria::platform
