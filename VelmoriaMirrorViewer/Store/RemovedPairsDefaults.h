#pragma once

#include <memory>
#include <set>
#include <string>

#include "VelmoriaMirror/Pairing/RemovedPairs.h"

namespace velmoria {

namespace platform {
class Defaults;
}

// The viewer's removed list in the user defaults: an array of the accounts in
// ascending order under `key`, removed when the list is empty. A value of the
// wrong type reads as empty. Main thread only, as the defaults are.
class RemovedPairsDefaults : public RemovedPairs::Storage {
 public:
  RemovedPairsDefaults(std::shared_ptr<platform::Defaults> defaults, std::string key);

  std::set<std::string> read() const override;
  bool write(const std::set<std::string>& accounts) override;

 private:
  const std::shared_ptr<platform::Defaults> defaults_;
  const std::string key_;
};

}  // namespace velmoria
