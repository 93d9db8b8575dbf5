// Without a Secret Service the pair keychain reports failure the way its
// stores expect: load throws with status unavailable, save and delete say false.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"

namespace velmoria {
namespace {

TEST(PairKeychainUnavailableTest, LoadThrowsAndSaveAndDeleteFail) {
  // A session bus whose socket does not exist: nothing answers.
  const std::filesystem::path absent = std::filesystem::temp_directory_path() / "velmoria-absent-bus-socket";
  ASSERT_FALSE(std::filesystem::exists(absent));
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + absent.string()).c_str(), 1);

  PairKeychain keychain{std::string(PairKeychain::hostService)};
  EXPECT_FALSE(keychain.save(bytesOf("{}"), "0102030405060708090a0b0c0d0e0f10"));
  EXPECT_FALSE(keychain.deleteAccount("0102030405060708090a0b0c0d0e0f10"));
  try {
    (void)keychain.loadAll();
    ADD_FAILURE() << "loaded without a keyring";
  } catch (const platform::KeychainError& error) {
    EXPECT_EQ(error.status(), platform::KeychainStatus::unavailable) << error.what();
  }
}

}  // namespace
}  // namespace velmoria
