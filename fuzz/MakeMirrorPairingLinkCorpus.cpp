// Writes the seed corpus of the invitation-link fuzz target with our own
// writer: links and bare JSON of usable values, and a few near misses.
//   MakeMirrorPairingLinkCorpus fuzz/corpus/MirrorPairingLink
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"

namespace {

// The temporary stream closes at the end of the statement, so the file is flushed on return.
// Binary mode keeps the bytes exactly as given.
void write(const std::filesystem::path& folder, const std::string& name, const std::string& content) {
  std::ofstream(folder / name, std::ios::binary) << content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: MakeMirrorPairingLinkCorpus <folder>\n";
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  const std::string scheme = "com.velmoria.remote";

  auto plain = velmoria::MirrorSessionValues::make(49152, {"127.0.0.1"}, "Desk");
  // The name is split into two literals because a hex escape takes every hex digit after it:
  // joined, the c of "che" would become part of \xBC.
  auto full = velmoria::MirrorSessionValues::make(
      65535, {"192.0.2.1", "fe80::1%eth0", "2001:db8::1", "host.local", "a", "b", "c", "d"},
      std::string("K\xC3\xBC"
                  "che \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"));
  full.mac = velmoria::Bytes(16, 0x5A);
  auto unnamed = velmoria::MirrorSessionValues::make(1, {"::1"}, std::nullopt);

  const std::vector<std::pair<std::string, velmoria::MirrorSessionValues>> values{
      {"plain", plain}, {"full", full}, {"unnamed", unnamed}};
  for (const auto& [name, value] : values) {
    const std::string link = velmoria::MirrorPairingLink::make(scheme, value);
    write(folder, "link-" + name, link);
    write(folder, "json-" + name, value.jsonText());
    // Swaps only the scheme for its upper-case form of the same 19 characters; substr keeps the
    // rest. This relies on the link starting with the scheme.
    write(folder, "link-upper-scheme-" + name, "COM.VELMORIA.REMOTE" + link.substr(scheme.size()));
    // Integer division rounds down, so a link of 101 characters keeps its first 50.
    write(folder, "link-truncated-" + name, link.substr(0, link.size() / 2));
  }
  write(folder, "link-empty-fragment", scheme + "://connect#");
  // Differs from the expected host by one letter, with a non-empty fragment.
  write(folder, "link-wrong-host", scheme + "://connekt#e30");
  write(folder, "json-empty-object", "{}");
  write(folder, "json-wrong-types", R"({"addresses":"x","key":1,"port":"p","session":[],"version":"1"})");
  return 0;
}
