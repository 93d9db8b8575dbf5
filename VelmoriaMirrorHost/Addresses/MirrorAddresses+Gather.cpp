/*
 * Gathers the addresses of interfaces that are up and running, and reads facts about an interface
 * from sysfs. IPv6 addresses must also appear in the kernel's table without a disqualifying flag,
 * matched by interface name and address bytes together. Failures shrink the result instead of
 * throwing: if that table can't be read, no IPv6 address is returned.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "VelmoriaMirrorHost/Addresses/MirrorAddresses.h"

namespace velmoria::MirrorAddresses {
namespace {

// Address flags of /proc/net/if_inet6 (IFA_F_*) that make an address unfit
// to hand out.
constexpr unsigned kTemporary = 0x01;
constexpr unsigned kDadFailed = 0x08;
constexpr unsigned kDeprecated = 0x20;
constexpr unsigned kTentative = 0x40;
// The bits add up to 0x69: flags of 80 pass, while 81 is rejected for its lowest bit.
constexpr unsigned kUnusable = kTemporary | kDadFailed | kDeprecated | kTentative;

// Reads the table's unseparated form, two digits per byte: "fe80..." starts with 0xFE, 0x80.
std::optional<std::array<std::uint8_t, 16>> hexAddress(const std::string& hex) {
  if (hex.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
    // The end check catches a half-valid pair: "2g" parses as 2 but stops one character early.
    if (error != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return bytes;
}

// Reads to the end of the stream without asking for a size, which /proc files report as 0. A file
// that can't be opened gives an empty string.
std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::set<IPv6Key> usableIPv6(std::string_view ifInet6) {
  std::set<IPv6Key> usable;
  std::istringstream lines{std::string(ifInet6)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string hex, index, prefix, scope, flagsText, name;
    // A line with fewer than six fields is skipped, and the rest of the table still counts.
    if (!(fields >> hex >> index >> prefix >> scope >> flagsText >> name)) continue;
    const std::optional<std::array<std::uint8_t, 16>> address = hexAddress(hex);
    unsigned flags = 0;
    const auto [end, error] =
        std::from_chars(flagsText.data(), flagsText.data() + flagsText.size(), flags, 16);
    if (!address || error != std::errc() || end != flagsText.data() + flagsText.size()) continue;
    if ((flags & kUnusable) == 0) usable.emplace(name, *address);
  }
  return usable;
}

MirrorInterfaceFacts interfaceFacts(std::string_view interface, const std::filesystem::path& sysClassNet) {
  // An IPv4 label names its interface before the colon.
  const std::string name(interface.substr(0, interface.find(':')));
  // The name becomes one path component, so anything that would lead to another folder gets no
  // facts at all.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
  const std::filesystem::path folder = sysClassNet / name;
  std::error_code error;
  // With the error code overload a failed lookup counts as absent and does not throw.
  const auto has = [&](const char* entry) { return std::filesystem::exists(folder / entry, error); };
  return MirrorInterfaceFacts{
      .wifi = has("wireless") || has("phy80211"),
      .physical = has("device"),
      .tunnel = has("tun_flags"),
  };
}

std::vector<InterfaceAddress> interfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  // Without the flags no IPv6 address can be vouched for.
  const std::set<IPv6Key> usable = usableIPv6(readFile("/proc/net/if_inet6"));
  std::vector<InterfaceAddress> found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    const sockaddr* address = entry->ifa_addr;
    if (address == nullptr || entry->ifa_name == nullptr) continue;
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6) continue;
    // An interface can be up without running, for example with its cable unplugged, so both flags
    // are required.
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    const socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char host[NI_MAXHOST];
    // Numeric output avoids a name lookup. A link-local IPv6 address may come back with a scope
    // such as %eth0.
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    if (address->sa_family == AF_INET6) {
      std::array<std::uint8_t, 16> bytes{};
      std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
      if (usable.count(IPv6Key(entry->ifa_name, bytes)) == 0) continue;
    }
    found.push_back(InterfaceAddress{entry->ifa_name, host});
  }
  freeifaddrs(list);
  return found;
}

}  // namespace velmoria::MirrorAddresses
