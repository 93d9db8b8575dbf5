#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainStorage.h"
#include "VelmoriaPlatform/Keychain/KeychainPrompts.h"

namespace velmoria {

// Pair secrets in the desktop keyring (platform::Keychain), all items under
// one service. The items stay on this computer: the Secret Service keeps them
// in the user's local keyring, and nothing is written anywhere else.
struct PairKeychain final : PairKeychainStorage {
  // The service of the host's pair records, and of the viewer's records of
  // paired computers: the bundle identifier with a suffix.
  static constexpr std::string_view hostService = "com.velmoria.remote.pair";
  static constexpr std::string_view viewerService = "com.velmoria.remote.viewer-pair";

  // The keyring's questions go to `prompts` (the keychain queue's), which
  // also calls off the calls still running when it is cancelled.
  explicit PairKeychain(std::string service,
                        std::shared_ptr<const platform::KeychainPrompts> prompts = nullptr)
      : service(std::move(service)), prompts(std::move(prompts)) {}

  // Items without an account or without data are skipped, neither repaired
  // nor removed.
  std::vector<Item> loadAll() const override;
  bool save(ByteView data, const std::string& account) override;
  bool deleteAccount(const std::string& account) override;
  std::optional<platform::KeychainStatus> whyUnusable() const override;

  std::string service;
  std::shared_ptr<const platform::KeychainPrompts> prompts;
};

}  // namespace velmoria
