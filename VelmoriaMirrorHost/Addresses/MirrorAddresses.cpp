/*
 * Turns raw interface addresses into a short, ranked list of address texts. Each address is
 * classified from its range and its interface's facts, unsuitable ones are dropped, and the rest
 * are sorted before the list is cut to its maximum. The overload that takes addresses and a facts
 * reader does this without touching the system itself; the other feeds it the machine's real data.
 */
#include "VelmoriaMirrorHost/Addresses/MirrorAddresses.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace velmoria::MirrorAddresses {
namespace {

bool isIPv6Text(const std::string& address) {
  return address.find(':') != std::string::npos;
}

// A decimal integer as the whole piece: an optional sign, then digits.
std::optional<long long> integerPiece(std::string_view piece) {
  // from_chars accepts a minus sign but no plus, so "+5" needs this to parse as 5.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Rejects trailing characters, as in "12a", and values too large for the type.
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::array<int, 4>> ipv4Octets(std::string_view address) {
  std::vector<long long> numbers;
  while (!address.empty()) {
    const std::size_t dot = address.find('.');
    const std::string_view piece = address.substr(0, dot);
    if (const std::optional<long long> number = integerPiece(piece)) numbers.push_back(*number);
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  if (numbers.size() != 4) return std::nullopt;
  std::array<int, 4> octets{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Checked before narrowing to int, so 256 and -1 both reject the address.
    if (numbers[i] < 0 || numbers[i] > 255) return std::nullopt;
    octets[i] = static_cast<int>(numbers[i]);
  }
  return octets;
}

std::optional<std::array<std::uint8_t, 16>> ipv6Bytes(std::string_view address) {
  // inet_pton needs a terminated string, which a string_view does not guarantee.
  const std::string text(address);
  std::array<std::uint8_t, 16> bytes{};
  // Text with a scope suffix such as %eth0 fails here too, so classify drops it.
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::optional<Entry> classify(const std::string& interface, const std::string& address,
                              const MirrorInterfaceFacts& facts) {
  if (const std::optional<std::array<int, 4>> octets = ipv4Octets(address)) {
    const int first = (*octets)[0];
    const int second = (*octets)[1];
    if (first == 100 && second >= 64 && second <= 127 && facts.tunnel) {
      return Entry{interface, address, Kind::tailscale};
    }
    if (first == 127) return std::nullopt;                   // loopback
    if (first == 169 && second == 254) return std::nullopt;  // link-local
  } else {
    const std::optional<std::array<std::uint8_t, 16>> bytes = ipv6Bytes(address);
    if (!bytes) return std::nullopt;
    // The mask keeps the top three bits, so first bytes 0x20 to 0x3F pass: 0x2A & 0xE0 is 0x20.
    // Link-local fe80 fails both this test and the next.
    const bool globalUnicast = ((*bytes)[0] & 0xE0) == 0x20;  // 2000::/3
    const bool uniqueLocal = ((*bytes)[0] & 0xFE) == 0xFC;    // fc00::/7
    if (!globalUnicast && !uniqueLocal) return std::nullopt;
  }
  // Tested before physical, because a wireless card usually has a device entry as well and would
  // count as wired.
  if (facts.wifi) return Entry{interface, address, Kind::wifi};
  if (facts.physical) return Entry{interface, address, Kind::wired};
  return std::nullopt;  // bridges, veth, other tunnels and virtual interfaces
}

bool precedes(const Entry& a, const Entry& b) {
  const bool aIPv6 = isIPv6Text(a.address);
  const bool bIPv6 = isIPv6Text(b.address);
  if (aIPv6 != bIPv6) return !aIPv6;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.interface != b.interface) return a.interface < b.interface;
  return a.address < b.address;
}

std::vector<Entry> sorted(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(), precedes);
  return entries;
}

std::vector<std::string> list() {
  return list(interfaceAddresses(), [](std::string_view interface) { return interfaceFacts(interface); });
}

std::vector<std::string> list(const std::vector<InterfaceAddress>& found, const FactsReader& facts) {
  std::vector<Entry> entries;
  for (const InterfaceAddress& address : found) {
    if (std::optional<Entry> entry = classify(address.interface, address.address, facts(address.interface))) {
      entries.push_back(std::move(*entry));
    }
  }
  std::vector<std::string> addresses;
  for (Entry& entry : sorted(std::move(entries))) {
    // Cutting after the sort means the lowest-ranked addresses are the ones lost, IPv6 before
    // IPv4.
    if (addresses.size() == maxAddresses) break;
    addresses.push_back(std::move(entry.address));
  }
  return addresses;
}

}  // namespace velmoria::MirrorAddresses
