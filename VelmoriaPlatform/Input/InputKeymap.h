#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace velmoria::platform {

// The server's XKB keymap as the input layer types with it, read through
// xkbcommon and read again after invalidate(): which keycode has a key name,
// which keycodes are spare (no keysym at all), and how a keysym is typed in
// the keyboard's current group and state. Not thread-safe: InputPoster
// guards it.
class InputKeymap {
 public:
  // The keyboard state a text is typed in, as XKB reports it. Caps Lock is
  // left out: the poster unlocks it while typing.
  struct State {
    std::uint8_t baseMods = 0;
    std::uint8_t latchedMods = 0;
    std::uint8_t lockedMods = 0;
    std::int16_t baseGroup = 0;
    std::int16_t latchedGroup = 0;
    std::uint8_t lockedGroup = 0;
    std::array<std::uint8_t, 32> keysDown{};  // the core keymap's bit vector of keys held now

    bool operator==(const State&) const = default;
  };

  // How to type a keysym: hold `modifiers` (keycodes, in order), tap `code`.
  struct Stroke {
    xcb_keycode_t code = 0;
    std::vector<xcb_keycode_t> modifiers;

    bool operator==(const Stroke&) const = default;
  };

  InputKeymap(xcb_connection_t* connection, std::int32_t deviceId);
  ~InputKeymap();
  InputKeymap(const InputKeymap&) = delete;
  InputKeymap& operator=(const InputKeymap&) = delete;

  // Some client changed the keymap: read it again before the next lookup.
  void invalidate();
  // False while the keymap could not be read.
  bool loaded();

  // The keycode of the key named `name` (a name or an alias), when that key
  // gives some keysym.
  std::optional<xcb_keycode_t> keyNamed(std::string_view name);

  // How `keysym` (or another keysym of the same character) is typed in
  // `state`: a key of the active group, with Shift
  // and the third-level shift held where its level needs them. Keys for
  // which `skip` answers true (our own lent keycodes) are never chosen, and
  // modifier keys already held are never pressed again. None when no key of
  // the group gives the keysym.
  std::optional<Stroke> strokeFor(std::uint32_t keysym, const State& state,
                                  const std::function<bool(xcb_keycode_t)>& skip);

  // The keysym at the first level of the first group of `code`; 0 for none.
  std::uint32_t keysymAt(xcb_keycode_t code);

  // Keycodes that give no keysym at all, highest first.
  std::vector<xcb_keycode_t> spareKeycodes();

 private:
  void load();
  void buildIndex(const State& state, const std::function<bool(xcb_keycode_t)>& skip);
  std::optional<xcb_keycode_t> modifierKey(const State& state, std::initializer_list<std::uint32_t> keysyms);

  xcb_connection_t* connection_;
  std::int32_t deviceId_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  bool stale_ = true;
  // Strokes by keysym for the state they were worked out for.
  std::optional<State> indexState_;
  std::map<std::uint32_t, Stroke> index_;
  // The same by character, for keymaps that name a character by another
  // keysym ("U20AC" for "EuroSign").
  std::map<std::uint32_t, Stroke> byCharacter_;
};

}  // namespace velmoria::platform
