/*
 * Keeps a set of accounts in one JSON file, read and written whole. Reading is all or nothing and
 * does not tell an empty list from a failed read, while writing reports a filesystem failure as
 * false.
 */
#include "VelmoriaMirrorHost/Pairs/RemovedPairsFile.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "VelmoriaMirrorHost/Pairs/PairsLog.h"
#include "VelmoriaPlatform/Defaults/AtomicFile.h"

namespace velmoria {

RemovedPairsFile::RemovedPairsFile(std::filesystem::path path) : path_(std::move(path)) {}

std::set<std::string> RemovedPairsFile::read() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, bad text gives a discarded value, which fails the array test
  // below.
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_array()) return {};
  std::set<std::string> accounts;
  for (const nlohmann::json& element : json) {
    // One wrong element voids the whole list: ["a", 5] gives an empty set, not {"a"}.
    if (!element.is_string()) return {};
    accounts.insert(element.get<std::string>());
  }
  return accounts;
}

bool RemovedPairsFile::write(const std::set<std::string>& accounts) {
  // A std::set is sorted and free of duplicates, so one set gives one text.
  nlohmann::json json = nlohmann::json::array();
  for (const std::string& account : accounts) json.push_back(account);
  try {
    // Invalid UTF-8 becomes U+FFFD here; the strict handler would throw an error that the catch
    // below does not take.
    platform::writeFileAtomically(path_, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return true;
  } catch (const std::filesystem::filesystem_error& error) {
    pairsLog().debug(std::string("The removed pairs were not written: ") + error.what());
    return false;
  }
}

}  // namespace velmoria
