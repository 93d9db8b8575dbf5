/*
 * Checks which network addresses a host lists for its viewers, and in what order. Classification
 * takes an interface's facts and one address and either names a kind or rejects the pair; listing
 * applies that to everything found, sorts the rest and cuts it at eight. The facts and the IPv6
 * flags are read from system files, which the tests replace with a temporary directory and a
 * literal text. The four facts constants are both input to classification and the expected results
 * of the directory test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirrorHost/Addresses/MirrorAddresses.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using MirrorAddresses::Entry;
using MirrorAddresses::InterfaceAddress;
using MirrorAddresses::Kind;

constexpr MirrorInterfaceFacts kWired{.physical = true};
// Wi-Fi hardware counts as physical too, since its directory has a device entry beside the
// wireless one.
constexpr MirrorInterfaceFacts kWifi{.wifi = true, .physical = true};
constexpr MirrorInterfaceFacts kTunnel{.tunnel = true};
// No fact set: the answer for bridges, and also for names that are missing or refused.
constexpr MirrorInterfaceFacts kVirtual{};

TEST(MirrorAddressesClassify, KeepsReachableAddressesOfWiredWifiAndOverlayInterfaces) {
  struct Case {
    const char* interface;
    const char* address;
    MirrorInterfaceFacts facts;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {"enp3s0", "192.168.1.10", kWired, Kind::wired},
      {"wlp2s0", "192.168.1.11", kWifi, Kind::wifi},
      {"wlp2s0", "2001:db8::5", kWifi, Kind::wifi},
      {"wlp2s0", "fd00::1", kWifi, Kind::wifi},  // unique local
      {"tailscale0", "100.101.1.2", kTunnel, Kind::tailscale},
      {"tailscale0", "100.64.0.0", kTunnel, Kind::tailscale},
      {"tailscale0", "100.127.255.255", kTunnel, Kind::tailscale},
      // The overlay range elsewhere is an ordinary address.
      {"enp3s0", "100.64.0.1", kWired, Kind::wired},
      {"wg0", "100.64.0.1", kVirtual, std::nullopt},
      // Tunnels carry nothing else.
      {"tun2", "10.0.0.1", kTunnel, std::nullopt},
      {"tun2", "100.128.0.1", kTunnel, std::nullopt},
      {"tun2", "100.63.255.255", kTunnel, std::nullopt},
      {"tun2", "2001:db8::9", kTunnel, std::nullopt},
      // Loopback, link-local, multicast and the like never appear.
      {"lo", "127.0.0.1", kWired, std::nullopt},
      {"enp3s0", "169.254.3.4", kWired, std::nullopt},
      {"enp3s0", "fe80::1", kWired, std::nullopt},
      {"enp3s0", "fe80::1%enp3s0", kWired, std::nullopt},
      {"enp3s0", "ff02::1", kWired, std::nullopt},
      {"enp3s0", "::1", kWired, std::nullopt},
      {"enp3s0", "4000::1", kWired, std::nullopt},
      {"enp3s0", "3fff::1", kWired, Kind::wired},
      // Bridges, veth and other virtual interfaces never appear.
      {"br0", "192.168.1.12", kVirtual, std::nullopt},
      {"veth1", "10.1.2.3", kVirtual, std::nullopt},
      {"docker0", "fd00::2", kVirtual, std::nullopt},
      {"garbage", "not an address", kWired, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Entry> entry = MirrorAddresses::classify(c.interface, c.address, c.facts);
    // Must be an ASSERT: it guarantees that c.kind holds a value when it is dereferenced below.
    ASSERT_EQ(entry.has_value(), c.kind.has_value()) << c.interface << " " << c.address;
    if (entry) {
      EXPECT_EQ(*entry, (Entry{c.interface, c.address, *c.kind})) << c.address;
    }
  }
}

TEST(MirrorAddressesIPv4, NeedsExactlyFourDecimalPiecesInRange) {
  // Pieces are counted after the unusable ones are dropped. "1..2.3.4" splits into five pieces,
  // one of them empty, and the remaining four make an address; "1.2.3.4.5" keeps five numbers and
  // gives nothing, and the empty text keeps none.
  const std::map<std::string, std::optional<std::array<int, 4>>> cases = {
      {"192.168.1.10", std::array{192, 168, 1, 10}},
      {"0.0.0.0", std::array{0, 0, 0, 0}},
      {"255.255.255.255", std::array{255, 255, 255, 255}},
      {"1..2.3.4", std::array{1, 2, 3, 4}},   // empty pieces are dropped
      {"1.2.3.4.x", std::array{1, 2, 3, 4}},  // pieces that are no number are skipped
      {"1.2.3.256", std::nullopt},
      {"1.2.3.-1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"2001:db8::1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, octets] : cases) EXPECT_EQ(MirrorAddresses::ipv4Octets(text), octets) << text;
}

TEST(MirrorAddressesOrder, SortsAsTheListDoesAndCutsAtEight) {
  // An Ethernet port, Wi-Fi with IPv4 and a stable IPv6 address, and a
  // Tailscale overlay, found in the system's order.
  const std::vector<InterfaceAddress> found = {
      {"wlp2s0", "2001:db8::5"},  {"tailscale0", "100.101.1.2"}, {"wlp2s0", "192.168.1.11"},
      {"enp3s0", "192.168.1.10"}, {"lo", "127.0.0.1"},           {"enp3s0", "fe80::1%enp3s0"},
  };
  const std::map<std::string, MirrorInterfaceFacts> facts = {
      {"enp3s0", kWired}, {"wlp2s0", kWifi}, {"tailscale0", kTunnel}, {"lo", kVirtual}};
  // at() throws for an unknown name, so asking about an interface that was not found fails the
  // test.
  const auto factsOf = [&](std::string_view name) { return facts.at(std::string(name)); };
  // Six addresses go in and four come out: loopback and link-local are dropped, then IPv4 runs
  // wired, Wi-Fi, overlay, and IPv6 comes last although its interface is Wi-Fi.
  EXPECT_EQ(MirrorAddresses::list(found, factsOf),
            (std::vector<std::string>{"192.168.1.10", "192.168.1.11", "100.101.1.2", "2001:db8::5"}));

  // Text order, not numeric: 192.168.1.20 before 192.168.1.3, en10 before en2;
  // and IPv4 of any kind before IPv6 of any kind.
  const std::vector<Entry> entries = {
      {"en2", "192.168.1.3", Kind::wired},  {"en0", "2001:db8::1", Kind::wired},
      {"en2", "192.168.1.20", Kind::wired}, {"wl0", "10.0.0.2", Kind::wifi},
      {"en10", "192.168.1.9", Kind::wired}, {"tailscale0", "100.64.0.9", Kind::tailscale},
  };
  std::vector<std::string> order;
  for (const Entry& entry : MirrorAddresses::sorted(entries))
    order.push_back(entry.interface + " " + entry.address);
  EXPECT_EQ(order, (std::vector<std::string>{"en10 192.168.1.9", "en2 192.168.1.20", "en2 192.168.1.3",
                                             "wl0 10.0.0.2", "tailscale0 100.64.0.9", "en0 2001:db8::1"}));

  // Eleven qualifying addresses: the first eight in that order.
  std::vector<InterfaceAddress> many;
  for (int i = 10; i >= 0; --i) many.push_back({"enp3s0", "10.0.0." + std::to_string(10 + i)});
  EXPECT_EQ(MirrorAddresses::list(many, [](std::string_view) { return kWired; }),
            (std::vector<std::string>{"10.0.0.10", "10.0.0.11", "10.0.0.12", "10.0.0.13", "10.0.0.14",
                                      "10.0.0.15", "10.0.0.16", "10.0.0.17"}));
  EXPECT_TRUE(MirrorAddresses::list({}, [](std::string_view) { return kWired; }).empty());
}

// Flags are bits and may be combined: 88 is the permanent 80 plus the failed 08, and c0 is 80 plus
// the tentative 40, so being permanent does not save an address. The two malformed lines at the
// end add nothing to the set.
TEST(MirrorAddressesIPv6Flags, DropsTemporaryDuplicateDeprecatedAndTentativeAddresses) {
  // /proc/net/if_inet6: address, index, prefix length, scope, flags, name.
  const std::string ifInet6 =
      "20010db8000000000000000000000005 03 40 00 80    wlp2s0\n"  // permanent
      "20010db80000000000000000000000a1 03 40 00 01    wlp2s0\n"  // temporary (privacy)
      "20010db80000000000000000000000a2 03 40 00 88    wlp2s0\n"  // DAD failed
      "20010db80000000000000000000000a3 03 40 00 a2    wlp2s0\n"  // deprecated
      "20010db80000000000000000000000a4 03 40 00 c0    wlp2s0\n"  // tentative
      "20010db80000000000000000000000a5 03 40 00 04    wlp2s0\n"  // optimistic: usable
      "fd000000000000000000000000000001 02 40 00 00    enp3s0\n"  // dynamic, settled
      "not a line\n"
      "fd00000000000000000000000000000 02 40 00 00 short\n";
  std::set<MirrorAddresses::IPv6Key> expected;
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"wlp2s0", "2001:db8::5"}, {"wlp2s0", "2001:db8::a5"}, {"enp3s0", "fd00::1"}}) {
    // Keys hold parsed bytes, so the short form 2001:db8::5 equals the 32 hex digits of the table.
    expected.emplace(name, *MirrorAddresses::ipv6Bytes(text));
  }
  EXPECT_EQ(MirrorAddresses::usableIPv6(ifInet6), expected);
}

TEST(MirrorAddressesFacts, ReadsWifiHardwareAndTunnelsFromSysfs) {
  // A writable array, because mkdtemp puts the generated name in place of the X characters.
  char pattern[] = "/tmp/velmoria-sysfs-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const auto make = [&](const std::string& interface, const std::vector<std::string>& entries) {
    fs::create_directories(root / interface);
    // The content is a dummy: the presence of an entry is enough to set a fact, even for
    // tun_flags.
    for (const std::string& entry : entries) std::ofstream(root / interface / entry) << "x";
  };
  make("wlan0", {"wireless", "device"});
  make("wlp2s0", {"phy80211", "device"});
  make("enp3s0", {"device"});
  make("tailscale0", {"tun_flags"});
  make("br0", {"bridge"});
  // A directory that would read as wired if it were looked up, used by the path check below.
  fs::create_directories(root / "secret");
  std::ofstream(root / "secret" / "device") << "x";

  EXPECT_EQ(MirrorAddresses::interfaceFacts("wlan0", root), kWifi);
  EXPECT_EQ(MirrorAddresses::interfaceFacts("wlp2s0", root), kWifi);
  EXPECT_EQ(MirrorAddresses::interfaceFacts("enp3s0", root), kWired);
  // There is no directory of this name; the part before the colon is what gets looked up.
  EXPECT_EQ(MirrorAddresses::interfaceFacts("enp3s0:1", root), kWired);  // an IPv4 label
  EXPECT_EQ(MirrorAddresses::interfaceFacts("tailscale0", root), kTunnel);
  EXPECT_EQ(MirrorAddresses::interfaceFacts("br0", root), kVirtual);
  EXPECT_EQ(MirrorAddresses::interfaceFacts("missing0", root), kVirtual);
  // This path leads back into the root and reaches the device entry made above, so getting no
  // facts shows that the name was refused, not merely missing.
  EXPECT_EQ(MirrorAddresses::interfaceFacts("../" + root.filename().string() + "/secret", root), kVirtual);
  EXPECT_EQ(MirrorAddresses::interfaceFacts("..", root), kVirtual);
  // Reached after failed checks as well, since EXPECT lets the test go on.
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmoria
