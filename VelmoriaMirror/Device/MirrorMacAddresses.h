#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmoria {

// Where a host's pair listener can be reached: its port (0 when it has
// none), its addresses as text and its display name.
struct MirrorMacAddresses {
  std::uint16_t port = 0;
  std::vector<std::string> addresses;
  std::string name;

  bool operator==(const MirrorMacAddresses&) const = default;
};

// JSON form {"addresses": [...], "name": "...", "port": n}. All three keys
// are required when reading; unknown keys are ignored. Reading throws
// nlohmann::json::exception: out_of_range for a missing key or a port that
// is not a whole number in 0...65535, type_error for a value of the wrong
// type. Nothing is assigned when reading fails.
void to_json(nlohmann::json& json, const MirrorMacAddresses& addresses);
void from_json(const nlohmann::json& json, MirrorMacAddresses& addresses);

}  // namespace velmoria
