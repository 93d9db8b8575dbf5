#include "VelmoriaMirrorHost/Input/MirrorTextChunks.h"

#include "VelmoriaMirror/Support/Utf8.h"

namespace velmoria {

namespace {

// UTF-16 length of UTF-8 text: one unit per sequence, two for those of four
// bytes (beyond the basic plane); a stray byte counts as one.
std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if ((value & 0xc0) == 0x80) continue;  // continuation byte
    units += (value >= 0xf0 && value <= 0xf4) ? 2 : 1;
  }
  return units;
}

}  // namespace

std::vector<std::string> mirrorTextChunks(std::string_view text, std::size_t maxUnits) {
  std::vector<std::string> chunks;
  std::string chunk;
  std::size_t chunkUnits = 0;
  for (const std::string_view character : graphemeClusters(text)) {
    const std::size_t units = utf16Units(character);
    if (!chunk.empty() && chunkUnits + units > maxUnits) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
      chunkUnits = 0;
    }
    chunk.append(character);
    chunkUnits += units;
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
  return chunks;
}

}  // namespace velmoria
