// Type 12: the current display, a count, each display (identifier, origin,
// size, flags, name) and the list flags.
#include <algorithm>

#include "VelmoriaMirror/Support/Utf8.h"
#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria::wire {

namespace {

constexpr std::uint8_t flagMain = 0x01;
constexpr std::uint8_t flagBuiltIn = 0x02;
constexpr std::uint8_t flagCanShowAll = 0x01;
constexpr std::uint8_t flagShowingAll = 0x02;

}  // namespace

void writeDisplays(ByteWriter& body, const MirrorDisplayList& list) {
  const std::size_t count = std::min(list.displays.size(), MirrorDisplayList::maxDisplays);
  body.u8(typeDisplays);
  body.u32(list.current);
  body.u8(static_cast<std::uint8_t>(count));
  for (std::size_t index = 0; index < count; ++index) {
    const MirrorRemoteDisplay& display = list.displays[index];
    body.u32(display.id);
    body.i32(display.x);
    body.i32(display.y);
    body.u32(display.width);
    body.u32(display.height);
    body.u8(
        static_cast<std::uint8_t>((display.isMain ? flagMain : 0) | (display.isBuiltIn ? flagBuiltIn : 0)));
    const std::string name = wireText(display.name, MirrorDisplayList::maxNameBytes);
    body.u8(static_cast<std::uint8_t>(name.size()));
    body.text(name);
  }
  body.u8(static_cast<std::uint8_t>((list.canShowAll ? flagCanShowAll : 0) |
                                    (list.isShowingAll ? flagShowingAll : 0)));
}

// Lists this side cannot use (no displays, too many, bad names, not well
// formed) are dropped; missing bytes within the displays are malformed.
std::optional<MirrorMessage> readDisplays(ByteView payload) {
  ByteReader reader(payload);
  MirrorDisplayList list;
  list.current = reader.u32();
  const std::uint8_t count = reader.u8();
  if (count == 0 || count > MirrorDisplayList::maxDisplays) return std::nullopt;
  bool namesUsable = true;
  for (std::uint8_t index = 0; index < count; ++index) {
    MirrorRemoteDisplay display;
    display.id = reader.u32();
    display.x = reader.i32();
    display.y = reader.i32();
    display.width = reader.u32();
    display.height = reader.u32();
    const std::uint8_t flags = reader.u8();
    display.isMain = (flags & flagMain) != 0;
    display.isBuiltIn = (flags & flagBuiltIn) != 0;
    const ByteView name = reader.take(reader.u8());
    display.name.assign(name.begin(), name.end());
    if (name.size() > MirrorDisplayList::maxNameBytes || !isValidUtf8(display.name)) namesUsable = false;
    list.displays.push_back(std::move(display));
  }
  if (!reader.atEnd()) {  // the list flags are optional; bytes after them are ignored
    const std::uint8_t flags = reader.u8();
    list.canShowAll = (flags & flagCanShowAll) != 0;
    list.isShowingAll = (flags & flagShowingAll) != 0;
  }
  if (!namesUsable || !list.isWellFormed()) return std::nullopt;
  return MirrorMessage::displays(std::move(list));
}

}  // namespace velmoria::wire
