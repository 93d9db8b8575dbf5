#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmoria {

// What the system says about one network interface (/sys/class/net/NAME).
struct MirrorInterfaceFacts {
  bool wifi = false;      // a wireless device: "wireless" or "phy80211" below it
  bool physical = false;  // backed by hardware ("device" below it), unlike bridges, veth and tunnels
  bool tunnel = false;    // a TUN/TAP device ("tun_flags" below it), as overlay networks use

  bool operator==(const MirrorInterfaceFacts&) const = default;
};

// The numeric addresses at which viewers may reach this computer: its own
// IPv4 and IPv6 addresses that another machine on the same network, or on a
// Tailscale overlay (100.64.0.0/10 on a tunnel), could reach, best first, at
// most eight. Stateless; callable from any thread.
namespace MirrorAddresses {

enum class Kind : int {
  wired = 0,      // a physical interface that is not Wi-Fi
  wifi = 1,       // a wireless interface
  tailscale = 2,  // an IPv4 address in 100.64.0.0/10 on a tunnel interface
};

struct Entry {
  std::string interface;  // the interface name, e.g. enp3s0 or tailscale0
  std::string address;    // numeric host form (dotted quad, IPv6 text)
  Kind kind;

  bool operator==(const Entry&) const = default;
};

inline constexpr std::size_t maxAddresses = 8;

struct InterfaceAddress;
using FactsReader = std::function<MirrorInterfaceFacts(std::string_view interface)>;

// The addresses in list order, at most maxAddresses. Never fails: every
// system failure only makes the list shorter, down to empty.
std::vector<std::string> list();
// The same over addresses and facts from elsewhere: classified, sorted, cut.
std::vector<std::string> list(const std::vector<InterfaceAddress>& found, const FactsReader& facts);

// The entries in list order (stable): IPv4 before IPv6, then by kind, then by
// interface name, then by address text (plain byte order: en10 before en2).
std::vector<Entry> sorted(std::vector<Entry> entries);
bool precedes(const Entry& a, const Entry& b);

// The entry an address of an interface makes, or none when it is loopback,
// link-local, not global or unique-local IPv6, or on an interface that is
// neither Wi-Fi nor physical (CGNAT addresses on a tunnel aside).
std::optional<Entry> classify(const std::string& interface, const std::string& address,
                              const MirrorInterfaceFacts& facts);

// The four octets when the text splits at "." into exactly four decimal
// integers (pieces that are no integer are skipped, empty ones dropped), each
// 0...255.
std::optional<std::array<int, 4>> ipv4Octets(std::string_view address);
// The 16 bytes of an IPv6 text (inet_pton); none for a zone suffix ("%eth0").
std::optional<std::array<std::uint8_t, 16>> ipv6Bytes(std::string_view address);

// Gathering, as list() does it.

struct InterfaceAddress {
  std::string interface;
  std::string address;

  bool operator==(const InterfaceAddress&) const = default;
};

// The addresses of interfaces that are up and running, in the system's
// order, IPv6 only when /proc/net/if_inet6 lists them as usable.
std::vector<InterfaceAddress> interfaceAddresses();

// The facts of an interface; all false for one that is not there (or a name
// that is no plain file name). An IPv4 label ("eth0:1") has its interface's.
MirrorInterfaceFacts interfaceFacts(std::string_view interface,
                                    const std::filesystem::path& sysClassNet = "/sys/class/net");

// The (interface, address) pairs of /proc/net/if_inet6 text whose flags show
// none of temporary, duplicate (DAD failed), deprecated or tentative.
using IPv6Key = std::pair<std::string, std::array<std::uint8_t, 16>>;
std::set<IPv6Key> usableIPv6(std::string_view ifInet6);

}  // namespace MirrorAddresses
}  // namespace velmoria
