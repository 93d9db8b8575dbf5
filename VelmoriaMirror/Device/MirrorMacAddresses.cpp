#include "VelmoriaMirror/Device/MirrorMacAddresses.h"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace velmoria {

namespace {

// The port as a whole number in 0...65535. nlohmann would silently wrap or
// truncate other numbers (and take booleans), so they are refused here. A
// whole number written with a fraction or exponent ("80.0", "8e1") is taken.
std::uint16_t portFrom(const nlohmann::json& value) {
  constexpr auto maxPort = std::numeric_limits<std::uint16_t>::max();
  if (value.is_number_unsigned()) {
    const auto port = value.get<std::uint64_t>();
    if (port <= maxPort) return static_cast<std::uint16_t>(port);
  } else if (value.is_number_integer()) {
    const auto port = value.get<std::int64_t>();
    if (port >= 0 && port <= maxPort) return static_cast<std::uint16_t>(port);
  } else if (value.is_number_float()) {
    const auto port = value.get<double>();
    if (port >= 0 && port <= maxPort && std::trunc(port) == port) return static_cast<std::uint16_t>(port);
  } else {
    throw nlohmann::json::type_error::create(
        302, std::string("port must be a number, but is ") + value.type_name(), &value);
  }
  throw nlohmann::json::out_of_range::create(
      406, "port " + value.dump() + " is not a whole number in 0...65535", &value);
}

}  // namespace

void to_json(nlohmann::json& json, const MirrorMacAddresses& addresses) {
  json =
      nlohmann::json{{"port", addresses.port}, {"addresses", addresses.addresses}, {"name", addresses.name}};
}

void from_json(const nlohmann::json& json, MirrorMacAddresses& addresses) {
  MirrorMacAddresses decoded;
  decoded.port = portFrom(json.at("port"));
  decoded.addresses = json.at("addresses").get<std::vector<std::string>>();
  decoded.name = json.at("name").get<std::string>();
  addresses = std::move(decoded);
}

}  // namespace velmoria
