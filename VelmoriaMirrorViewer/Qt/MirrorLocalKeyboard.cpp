#include "VelmoriaMirrorViewer/Qt/MirrorLocalKeyboard.h"

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"

namespace velmoria {

namespace {

struct ModifierBits {
  std::uint64_t flag;
  std::uint64_t deviceBit;
};

std::optional<ModifierBits> modifierBits(std::uint16_t code) {
  for (const auto& group : MirrorMacKeyInput::modifierGroups) {
    if (group.first.code == code) return ModifierBits{group.flag, group.first.deviceBit};
    if (group.second.code == code) return ModifierBits{group.flag, group.second.deviceBit};
  }
  return std::nullopt;
}

}  // namespace

MirrorLocalKeyboard::Event MirrorLocalKeyboard::take(std::uint16_t code, bool down, std::uint32_t x11State) {
  if (code == MirrorKeyMap::capsLock) {
    // The lock turns on when the key goes down and off when it comes up
    // again, but the state an event carries is the one before it: the
    // press decides, and its release leaves the state as the press set it.
    if (down) capsLock_ = (x11State & x11LockMask) == 0;
    return {MirrorMacKeyInput::Kind::flagsChanged, code, flags()};
  }
  capsLock_ = (x11State & x11LockMask) != 0;
  if (modifierBits(code)) {
    if (down) {
      held_.insert(code);
    } else {
      held_.erase(code);
    }
    return {MirrorMacKeyInput::Kind::flagsChanged, code, flags()};
  }
  return {down ? MirrorMacKeyInput::Kind::down : MirrorMacKeyInput::Kind::up, code, flags()};
}

std::uint64_t MirrorLocalKeyboard::flags() const {
  std::uint64_t flags = capsLock_ ? MirrorMacKeyInput::capsLockFlag : 0;
  for (const std::uint16_t code : held_) {
    if (const auto bits = modifierBits(code)) flags |= bits->flag | bits->deviceBit;
  }
  return flags;
}

}  // namespace velmoria
