#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "VelmoriaMirror/Pairing/RemovedPairs.h"

namespace velmoria {

// The host's removed list as a file: a sorted JSON array of the accounts,
// written atomically (also when empty). A missing, unreadable or malformed
// file reads as empty.
class RemovedPairsFile : public RemovedPairs::Storage {
 public:
  explicit RemovedPairsFile(std::filesystem::path path);

  std::set<std::string> read() const override;
  bool write(const std::set<std::string>& accounts) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  const std::filesystem::path path_;
};

}  // namespace velmoria
