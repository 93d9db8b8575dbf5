// Writes the seed corpora of the clipboard fuzz targets, made from the same
// fixtures as the clipboard tests:
//   ClipboardCorpusGenerator <corpus folder>
// fills <corpus folder>/ClipboardPNG and <corpus folder>/ClipboardReceiver.
#include <png.h>

#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "VelmoriaMirror/tests/support/ClipboardPNGBuilder.h"
#include "VelmoriaMirror/tests/support/ClipboardPNGFixtures.h"

using namespace velmoria;
using namespace velmoria::clipboardtest;

namespace {

// Lower-cases letters and digits and turns each run of other characters into one '-', with none at
// either end: "Bad CRC (x)" gives "bad-crc-x". Names that differ only in case or punctuation share
// a slug, and the later file replaces the earlier.
std::string slug(const std::string& name) {
  std::string out;
  for (const char c : name) {
    // The casts matter: std::isalnum and std::tolower are undefined for a negative char.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes prefixed(std::uint8_t first, const Bytes& rest) {
  Bytes out{first};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Big-endian, the order in which the receiver target's u32() reads: 20,000 becomes 00 00 4E 20.
void append32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Drops the 4-byte length and 4-byte type in front and the CRC behind, leaving the 13 header bytes
// that mode 2 expects; the fuzz target frames them again itself.
Bytes headerBytes(const PngHeader& header) {
  const Bytes chunk = headerChunk(header);
  return Bytes(chunk.begin() + 8, chunk.end() - 4);
}

void writePNGCorpus(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const PngFixture& fixture : clipboardPNGFixtures()) {
    // 65,536 bytes still passes; the mode byte is added after this test.
    if (!fixture.seed || fixture.data.size() > std::size_t{64} * 1024) continue;
    write(folder / (slug(fixture.name) + ".png"), prefixed(0, fixture.data));
    write(folder / (slug(fixture.name) + ".crc-repaired"), prefixed(1, fixture.data));
  }
  const PngHeader headers[] = {{5, 4, 8, 2}, {7, 5, 8, 6, 0, 0, 1}, {9, 3, 1, 0}, {3, 3, 16, 4, 0, 0, 1}};
  for (const PngHeader& header : headers) {
    Bytes input = prefixed(2, headerBytes(header));
    append(input, scanlines(header));
    write(folder / ("scanlines-" + std::to_string(header.width) + "x" + std::to_string(header.height) +
                    "-type" + std::to_string(header.colourType) + (header.interlaceMethod ? "-adam7" : "")),
          input);
  }
  // Mode 3 parameters: width - 1, height - 1, index into the target's table of kinds, interlace
  // bit, then bytes reused in a cycle for filters and pixels. The first row gives a 4x6 image in
  // 16-bit greyscale, the second a 40x18 interlaced one in 8-bit RGBA.
  const Bytes built[] = {{3, 5, 4, 0, 1, 2, 3, 200, 100},
                         {39, 17, 13, 1, 9, 8, 7, 6, 5, 4, 3, 2, 1},
                         {0, 0, 9, 1, 255},
                         {20, 30, 6, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  int index = 0;
  for (const Bytes& parameters : built)
    write(folder / ("built-" + std::to_string(index++)), prefixed(3, parameters));
}

// Receiver inputs: a format byte and total for expected chunks, then operations.
Bytes session(std::uint8_t format, std::uint32_t total) {
  Bytes out{format};
  append32(out, total);
  return out;
}

// Each slice follows an op byte 0 and carries no length, since the target works that out from the
// total and the receiver's state. The slice size must therefore match
// MirrorClipboardChunk::maxBytes, or data would be read as operations.
void expectedChunks(Bytes& out, const Bytes& value) {
  // The second half of the condition gives an empty value one pass, so that its single empty chunk
  // is still sent.
  for (std::size_t at = 0; at < value.size() || (at == 0 && value.empty()); at += 16'384) {
    out.push_back(0);
    const std::size_t end = std::min(value.size(), at + 16'384);
    out.insert(out.end(), value.begin() + static_cast<std::ptrdiff_t>(at),
               value.begin() + static_cast<std::ptrdiff_t>(end));
    if (value.empty()) break;
  }
}

void writeReceiverCorpus(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // Returns the input as well, so that a caller can add operations and write the file again.
  const auto sent = [&](const std::string& name, std::uint8_t format, const Bytes& value) {
    Bytes input = session(format, static_cast<std::uint32_t>(value.size()));
    expectedChunks(input, value);
    write(folder / name, input);
    return input;
  };
  sent("text-hello", 0, bytesOf("hello"));
  sent("text-empty", 0, {});
  sent("text-two-chunks", 0, Bytes(16'385, 'a'));
  std::string wide;
  while (wide.size() + 3 <= 65'536) wide += "\xE2\x82\xAC";
  // 21,845 three-byte characters make 65,535 bytes, so one 'z' fills the last. As 16,384 is not a
  // multiple of three, the first chunk ends inside a character.
  wide.append(65'536 - wide.size(), 'z');
  sent("text-at-limit", 0, bytesOf(wide));
  // C0 AF is an overlong form of '/', which UTF-8 forbids.
  sent("text-invalid-utf8", 0, {'a', 0xC0, 0xAF});
  sent("text-split-character", 0, [] {
    // Puts C3 last in the first chunk and A9 alone in the second, so neither chunk is valid UTF-8
    // by itself.
    Bytes value(16'383, 'b');
    value.insert(value.end(), {0xC3, 0xA9});
    return value;
  }());
  sent("png-tiny", 1, simplePNG({2, 2, 8, 2}));
  sent("png-adam7", 1, simplePNG({7, 5, 8, 6, 0, 0, 1}));
  sent("png-three-chunks", 1, noisyPNG(40'000));
  sent("png-empty", 1, {});
  for (const PngFixture& fixture : clipboardPNGFixtures()) {
    // Only refused fixtures that fit in one chunk.
    if (fixture.seed && fixture.data.size() <= 16'384 && fixture.verdict != PngVerdict::accepted) {
      sent("png-" + slug(fixture.name), 1, fixture.data);
    }
  }
  {
    // Finished, then more: a repeat, a reset and a fresh value.
    Bytes input = sent("text-after-finished", 0, bytesOf("hi"));
    // Op 0 repeats "hi" to the finished receiver, op 3 replaces it, and op 0 sends "hi" to the new
    // one.
    input.insert(input.end(), {0, 'h', 'i', 3, 0, 'h', 'i'});
    // Replaces the shorter file that sent() has just written.
    write(folder / "text-after-finished", input);
  }
  {
    // An explicit chunk over the limit, then nudged expected chunks.
    Bytes input = session(0, 20'000);
    // Op 1 spells out its own fields: text format, total 65,537, offset 0 and length 0x4000, which
    // is 16,384.
    input.insert(input.end(), {1, 0});
    append32(input, 65'537);
    append32(input, 0);
    input.insert(input.end(), {0x40, 0x00});
    append(input, Bytes(16'384, 'c'));
    input.insert(input.end(), {2, 1, 0x01});
    append(input, Bytes(16'384, 'd'));
    input.insert(input.end(), {2, 3, 0xFF});
    append(input, Bytes(16'384, 'e'));
    input.insert(input.end(), {0});
    append(input, Bytes(16'384, 'f'));
    input.insert(input.end(), {2, 2, 0x10});
    append(input, Bytes(3'616, 'g'));
    input.insert(input.end(), {2, 0, 0});
    append(input, Bytes(3'616, 'h'));
    write(folder / "text-explicit-and-nudged", input);
  }
}

// The whole run; main reports what it throws.
int run(int argc, char** argv) {
  // Exit status 2 marks wrong usage, apart from the 1 that main returns for a failure.
  if (argc != 2) {
    std::cerr << "usage: ClipboardCorpusGenerator <corpus folder>\n";
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  writePNGCorpus(root / "ClipboardPNG");
  writeReceiverCorpus(root / "ClipboardReceiver");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "ClipboardCorpusGenerator: " << error.what() << "\n";
    return 1;
  }
}
