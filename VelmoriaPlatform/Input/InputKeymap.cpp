/*
 * Turns the server's keymap into lookups from key names and keysyms to keycodes. The lookups pass
 * through loaded(), which reads the keymap again if it was marked stale and drops what was derived
 * from the old one. For typing, strokeFor() keeps an index of strokes for one keyboard state and
 * has buildIndex() redo it when the state differs. That index is built by trying modifier
 * combinations on a simulated xkbcommon state, so nothing is sent to the server to find a stroke.
 */
#include "VelmoriaPlatform/Input/InputKeymap.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <string>

namespace velmoria::platform {

namespace {

// Each byte holds eight keycodes, lowest bit first: keycode 38 is bit 6 of byte 4. The vector has
// 32 bytes, so codes above 255 must be turned away before indexing.
bool isDown(const InputKeymap::State& state, xkb_keycode_t code) {
  if (code > 255) return false;
  return (state.keysDown[code / 8] & (1u << (code % 8))) != 0;
}

// An xkbcommon state set to the server's modifiers and groups.
struct StateHandle {
  xkb_state* state;
  // The state is null when xkbcommon cannot create it, so users of the handle check that first.
  StateHandle(xkb_keymap* keymap, const InputKeymap::State& from) : state(xkb_state_new(keymap)) {
    if (state == nullptr) return;
    xkb_state_update_mask(state, from.baseMods, from.latchedMods, from.lockedMods,
                          static_cast<xkb_layout_index_t>(from.baseGroup),
                          static_cast<xkb_layout_index_t>(from.latchedGroup), from.lockedGroup);
  }
  ~StateHandle() { xkb_state_unref(state); }
  StateHandle(const StateHandle&) = delete;
  StateHandle& operator=(const StateHandle&) = delete;
};

// Looks through all layouts and levels, because a key that is empty in the first group may still
// give a keysym in another and is then not spare.
bool hasSymbols(xkb_keymap* keymap, xkb_keycode_t code) {
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, code);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* symbols = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap, code, layout, level, &symbols) > 0) return true;
    }
  }
  return false;
}

}  // namespace

InputKeymap::InputKeymap(xcb_connection_t* connection, std::int32_t deviceId)
    : connection_(connection), deviceId_(deviceId), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

InputKeymap::~InputKeymap() {
  // Both unref calls accept null, which is what a failed read or a failed context leaves here.
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

void InputKeymap::invalidate() {
  // The reading waits for the next lookup, so several changes in a row cost one reload.
  stale_ = true;
}

bool InputKeymap::loaded() {
  if (stale_) load();
  return keymap_ != nullptr;
}

void InputKeymap::load() {
  xkb_keymap_unref(keymap_);
  keymap_ = context_ == nullptr ? nullptr
                                : xkb_x11_keymap_new_from_device(context_, connection_, deviceId_,
                                                                 XKB_KEYMAP_COMPILE_NO_FLAGS);
  // Cleared even when the read failed: lookups then find nothing until invalidate() is called
  // again, instead of repeating the round trips each time.
  stale_ = false;
  indexState_.reset();
  index_.clear();
  byCharacter_.clear();
}

std::optional<xcb_keycode_t> InputKeymap::keyNamed(std::string_view name) {
  if (name.empty() || !loaded()) return std::nullopt;
  // The name is copied because a string_view need not end in a null character, which xkbcommon
  // expects.
  const xkb_keycode_t code = xkb_keymap_key_by_name(keymap_, std::string(name).c_str());
  if (code == XKB_KEYCODE_INVALID || code > 255 || !hasSymbols(keymap_, code)) return std::nullopt;
  return static_cast<xcb_keycode_t>(code);
}

std::uint32_t InputKeymap::keysymAt(xcb_keycode_t code) {
  if (!loaded()) return 0;
  const xkb_keysym_t* symbols = nullptr;
  return xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &symbols) > 0 ? symbols[0] : 0;
}

std::vector<xcb_keycode_t> InputKeymap::spareKeycodes() {
  std::vector<xcb_keycode_t> spare;
  if (!loaded()) return spare;
  const xkb_keycode_t lowest = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
  const xkb_keycode_t highest = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  // The count goes down on an unsigned type, so it relies on `lowest` being at least 8; with 0 the
  // condition would hold forever.
  for (xkb_keycode_t code = highest; code >= lowest; --code) {
    if (!hasSymbols(keymap_, code)) spare.push_back(static_cast<xcb_keycode_t>(code));
  }
  return spare;
}

std::optional<InputKeymap::Stroke> InputKeymap::strokeFor(std::uint32_t keysym, const State& state,
                                                          const std::function<bool(xcb_keycode_t)>& skip) {
  if (keysym == 0 || !loaded()) return std::nullopt;
  // The held keys are part of the state, so a key pressed or released since the last call also
  // causes a rebuild.
  if (indexState_ != state) buildIndex(state, skip);
  auto found = index_.find(keysym);
  if (found == index_.end()) {
    const std::uint32_t character = xkb_keysym_to_utf32(keysym);
    if (character == 0) return std::nullopt;
    found = byCharacter_.find(character);
    if (found == byCharacter_.end()) return std::nullopt;
  }
  // `skip` is not part of what the index is compared by, so a keycode lent since the build may
  // still be in it and has to be checked again here.
  if (skip(found->second.code)) return std::nullopt;
  return found->second;
}

// The first key, in keycode order, whose first level in the active group
// gives one of `keysyms` (in their order of preference) and is not held.
std::optional<xcb_keycode_t> InputKeymap::modifierKey(const State& state,
                                                      std::initializer_list<std::uint32_t> keysyms) {
  StateHandle handle(keymap_, state);
  if (handle.state == nullptr) return std::nullopt;
  const xkb_keycode_t lowest = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
  const xkb_keycode_t highest = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  // The keysym loop is the outer one, so preference beats keycode order: with Shift_R on 50 and
  // Shift_L on 62, asking for Shift_L first returns 62.
  for (const std::uint32_t wanted : keysyms) {
    for (xkb_keycode_t code = lowest; code <= highest; ++code) {
      if (isDown(state, code)) continue;
      const xkb_layout_index_t layout = xkb_state_key_get_layout(handle.state, code);
      // A key without any layout has no active group to look in.
      if (layout == XKB_LAYOUT_INVALID) continue;
      const xkb_keysym_t* symbols = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &symbols);
      if (std::find(symbols, symbols + count, wanted) != symbols + count)
        return static_cast<xcb_keycode_t>(code);
    }
  }
  return std::nullopt;
}

// Works out, for every keysym the keyboard gives in `state`, the cheapest
// way to type it: no modifier, Shift, the third-level shift, or both. Each
// way is tried on a copy of the state, with the modifier keys pressed as the
// server will see them pressed, so the key types of the keymap decide the
// level, whatever their modifiers.
void InputKeymap::buildIndex(const State& state, const std::function<bool(xcb_keycode_t)>& skip) {
  index_.clear();
  byCharacter_.clear();
  indexState_ = state;
  const auto shift = modifierKey(state, {XKB_KEY_Shift_L, XKB_KEY_Shift_R});
  const auto levelThree = modifierKey(state, {XKB_KEY_ISO_Level3_Shift});
  // Starts with one empty way, meaning no modifier. The order matters: the first stroke stored for
  // a keysym stays, so cheaper ways must come first.
  std::vector<std::vector<xcb_keycode_t>> ways{{}};
  if (shift) ways.push_back({*shift});
  if (levelThree) ways.push_back({*levelThree});
  if (shift && levelThree) ways.push_back({*shift, *levelThree});

  const xkb_keycode_t lowest = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
  const xkb_keycode_t highest = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  for (const auto& modifiers : ways) {
    // A new state for each way, so that modifiers pressed for the previous one do not carry over.
    StateHandle handle(keymap_, state);
    if (handle.state == nullptr) return;
    for (const xcb_keycode_t modifier : modifiers) xkb_state_update_key(handle.state, modifier, XKB_KEY_DOWN);
    for (xkb_keycode_t code = lowest; code <= highest; ++code) {
      const auto keycode = static_cast<xcb_keycode_t>(code);
      if (isDown(state, code) || skip(keycode)) continue;
      // A modifier held for this way is already down and cannot also be the key that is tapped.
      if (std::find(modifiers.begin(), modifiers.end(), keycode) != modifiers.end()) continue;
      const xkb_keysym_t keysym = xkb_state_key_get_one_sym(handle.state, code);
      if (keysym == XKB_KEY_NoSymbol) continue;
      // try_emplace keeps an existing entry. If key 38 gives "a" and "A" and Shift is 50, the
      // first pass stores "a" as 38 alone and the Shift pass adds "A" as 38 with 50. Within one
      // way the lowest keycode wins.
      index_.try_emplace(keysym, Stroke{keycode, modifiers});
      if (const std::uint32_t character = xkb_keysym_to_utf32(keysym); character != 0) {
        byCharacter_.try_emplace(character, Stroke{keycode, modifiers});
      }
    }
  }
}

}  // namespace velmoria::platform
