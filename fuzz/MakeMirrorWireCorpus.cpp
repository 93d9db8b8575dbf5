// Writes the seed corpus of the MirrorWire fuzz target with our own writer:
// one file per message case plus frames at and past the edges.
//   MakeMirrorWireCorpus <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "VelmoriaMirror/Wire/MirrorWire.h"

namespace {

using namespace velmoria;

// Gives each field recognisable bytes: they start at the seed and step by 13, wrapping at 256, so
// filled(3, 250) holds 250, 7, 20. The result depends only on the arguments, which keeps the
// corpus the same from run to run.
Bytes filled(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t index = 0; index < count; ++index)
    bytes[index] = static_cast<std::uint8_t>(seed + index * 13);
  return bytes;
}

// Builds a frame by hand, without the writer, so that types and payloads the writer would not
// produce can be framed too. Nothing is checked here.
Bytes frameOf(std::uint8_t type, const Bytes& payload) {
  // The length counts the type byte and the payload but not its own four bytes, and goes out with
  // the high byte first. A payload of 12 bytes gives 00 00 00 0D, then the type, 17 bytes in all.
  const std::size_t length = payload.size() + 1;
  Bytes frame{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
              static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), type};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// Puts frames back to back with nothing between them, as a byte stream carries them; the reader
// has to find each boundary from the lengths alone.
Bytes join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Pairs each message with the name of its file. Names must be unique here and in edgeCases, since
// a later case would overwrite an earlier one of the same name.
std::vector<std::pair<std::string, MirrorMessage>> messageCases() {
  using M = MirrorMessage;
  using V = MirrorVolumeMessage;
  using C = MirrorClipboardMessage;
  using CC = MirrorClipboardContent;
  using I = MirrorInputEvent;
  using P = MirrorPairingMessage;

  MirrorIntroduction full;
  full.pairing = MirrorDeviceKind::mac;
  // The three parts differ in both length and seed, so parts swapped or cut at the wrong place
  // show up in the bytes.
  full.proof = MirrorPairProof{filled(16, 1), filled(8, 2), filled(32, 3)};
  full.display = 69'733'382;
  full.showAll = true;
  full.viewing = true;
  full.quality = MirrorQuality::sharp;
  full.formByte = 1;
  // The emoji is two code points, a thumb and a skin tone, in eight bytes, so bytes, code points
  // and visible characters all differ in number.
  full.name = "Ada's Studio \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
  // This introduction and the next set a single field each and leave the others at their defaults,
  // the counterpart to the full one.
  MirrorIntroduction pairingOnly;
  pairingOnly.pairing = MirrorDeviceKind::mac;
  MirrorIntroduction viewing;
  viewing.viewing = true;

  MirrorDisplayList list;
  // Matches the id of the second display, whose negative position also exercises the sign of the
  // coordinates.
  list.current = 2;
  list.displays = {MirrorRemoteDisplay{1, 0, 0, 1728, 1117, true, true, "Built-in Retina Display"},
                   MirrorRemoteDisplay{2, -2560, -300, 2560, 1440, false, false, "Studio \xE2\x80\x94 left"}};
  list.canShowAll = true;
  const MirrorMacAddresses addresses{51'234, {"192.168.1.20", "fe80::1%en0"}, "Ada's Mac"};
  // The whole text in one chunk: 5 is the length of "hello" and 0 its start. The put and the
  // content case share it.
  const MirrorClipboardChunk text{MirrorClipboardFormat::text, 5, 0, bytesOf("hello")};

  return {
      {"video-key", M::video(MirrorVideoFrame{
                        true, {filled(24, 0x40), filled(40, 0x42), filled(8, 0x44)}, filled(200, 7)})},
      {"video-delta", M::video(MirrorVideoFrame{false, {}, filled(120, 9)})},
      {"volume-subscribe", M::volume(V::subscribe())},
      {"volume-support",
       M::volume(V::support(MirrorVolumeSupport{MirrorVolumeSupport::level, MirrorVolumeSupport::allowed}))},
      {"volume-request", M::volume(V::request(17, MirrorVolumeAction::increase))},
      {"volume-result", M::volume(V::result(17, true))},
      {"volume-state", M::volume(V::state(MirrorVolumeState(40, false)))},
      {"volume-state-unknown-level", M::volume(V::state(MirrorVolumeState(std::nullopt, true)))},
      {"frame-ack", M::frameAck()},
      {"clipboard-capability", M::clipboard(C::capability(true))},
      {"clipboard-put", M::clipboard(C::put(3, text))},
      {"clipboard-request", M::clipboard(C::request(4))},
      {"clipboard-content-chunk", M::clipboard(C::content(4, CC::chunk(text)))},
      {"clipboard-content-empty", M::clipboard(C::content(4, CC::empty()))},
      {"clipboard-content-too-large", M::clipboard(C::content(4, CC::tooLarge()))},
      {"clipboard-content-denied", M::clipboard(C::content(4, CC::denied()))},
      {"clipboard-content-written", M::clipboard(C::content(4, CC::written()))},
      {"clipboard-content-changed", M::clipboard(C::content(4, CC::changed()))},
      {"clipboard-content-write-failed", M::clipboard(C::content(4, CC::writeFailed()))},
      {"clipboard-next", M::clipboard(C::next(4, 16'384))},
      {"input-pointer", M::input(I::pointer(0.25, 0.75))},
      {"input-button", M::input(I::button(MirrorMouseButton::right, true, 0.5, 0.5))},
      {"input-scroll", M::input(I::scroll(-0.01, 0.03, MirrorScrollPhase::momentum))},
      {"input-key", M::input(I::key(0x24, true))},
      {"input-text", M::input(I::text("h\xC3\xA9llo \xF0\x9F\x91\x8B"))},
      {"introduction-full", M::introduction(full)},
      {"introduction-pairing", M::introduction(pairingOnly)},
      {"introduction-viewing", M::introduction(viewing)},
      {"pairing-offer", M::pairing(P::offer(filled(16, 1), filled(16, 2), filled(32, 3)))},
      {"pairing-accept", M::pairing(P::accept(filled(16, 1), filled(32, 4)))},
      {"pairing-addresses", M::pairing(P::addresses(addresses))},
      {"pairing-stored", M::pairing(P::stored(filled(16, 1), addresses))},
      {"pairing-form", M::pairing(P::form(MirrorMacForm::studio))},
      {"pairing-busy", M::pairing(P::busy())},
      {"pairing-unpair", M::pairing(P::unpair())},
      {"displays", M::displays(list)},
      {"control", M::control(true)},
      {"key-frame-request", M::keyFrameRequest()},
      {"take-control", M::takeControl()},
  };
}

std::vector<std::pair<std::string, Bytes>> edgeCases() {
  // A small valid frame to set beside others: ahead of a second frame or a cut one, and after one
  // of unknown type, where it shows whether reading goes on.
  const Bytes control = MirrorWire::encode(MirrorMessage::control(false));
  const Bytes pointer = MirrorWire::encode(MirrorMessage::input(MirrorInputEvent::pointer(0.5, 0.5)));
  // A full piece from the middle of a large transfer: 1,048,576 is 64 times 16,384, and this piece
  // starts where the first one of that size would end.
  const MirrorClipboardChunk largest{MirrorClipboardFormat::png, 1'048'576, 16'384, filled(16'384, 5)};
  // The partial frame keeps nine bytes of the pointer frame: four of length, the type and four of
  // payload. The length-only case announces seven bytes and brings none, while a zero length
  // leaves no room even for a type. The introduction announces 0x101, or 257, bytes and stops
  // after its type, so it can be judged by its header alone. In the invalid text, 0xFF never
  // occurs in UTF-8, and E2 82 begins a three-byte character that is cut off.
  return {
      {"edge-two-frames", join({control, pointer})},
      {"edge-partial-frame", join({control, Bytes(pointer.begin(), pointer.begin() + 9)})},
      {"edge-length-only", Bytes{0x00, 0x00, 0x00, 0x07}},
      {"edge-zero-length", Bytes{0x00, 0x00, 0x00, 0x00}},
      {"edge-unknown-type", join({frameOf(3, filled(12, 1)), control})},
      {"edge-introduction-over-limit", Bytes{0x00, 0x00, 0x01, 0x01, 0x05}},
      {"edge-clipboard-largest", MirrorWire::encode(MirrorMessage::clipboard(MirrorClipboardMessage::content(
                                     9, MirrorClipboardContent::chunk(largest))))},
      {"edge-introduction-duplicate-tag",
       frameOf(5, Bytes{'V', 'I', 'E', 'W', 1, 1, 'V', 'I', 'E', 'W', 1, 1})},
      {"edge-displays-without-flags",
       frameOf(12, Bytes{0, 0, 0, 5, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0})},
      {"edge-control-malformed", frameOf(22, Bytes{2})},
      {"edge-text-invalid-utf8", frameOf(7, Bytes{4, 'a', 0xFF, 0xE2, 0x82})},
      {"edge-form-dropped", frameOf(25, Bytes{2, 3})},
  };
}

// A file that can't be opened leaves the stream failed; the write then does nothing and the result
// is false. An existing file is replaced.
bool write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 for wrong arguments and 1 at the first file that fails, leaving those already
// written in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: MakeMirrorWireCorpus <folder>\n";
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  // Makes missing parent folders as well and accepts a folder that exists. Files from earlier runs
  // are not removed, so a renamed case leaves its old file behind.
  std::filesystem::create_directories(folder);
  int count = 0;
  // Messages are encoded here, one frame to a file; the edge cases below are bytes already and are
  // written as they stand.
  for (const auto& [name, message] : messageCases()) {
    if (!write(folder / name, MirrorWire::encode(message))) return 1;
    ++count;
  }
  for (const auto& [name, bytes] : edgeCases()) {
    if (!write(folder / name, bytes)) return 1;
    ++count;
  }
  std::cout << "wrote " << count << " files to " << folder << '\n';
  return 0;
}
