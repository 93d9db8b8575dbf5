// A Wayland client for the tests of a desktop's input: one fullscreen
// window showing four coloured quadrants (top left, top right, bottom left,
// bottom right, given as RRGGBB arguments), which prints every pointer and
// keyboard event the compositor delivers to it, one line each, flushed:
//
//   size W H                        the window was given this size
//   seat [pointer] [keyboard]       the seat's devices changed
//   pointer-enter X Y | pointer-motion X Y | pointer-leave
//   button CODE 1|0                 a Linux button code, pressed or released
//   axis-discrete AXIS STEPS        0 vertical, 1 horizontal; positive: down/right
//   keyboard-enter | keyboard-leave
//   key CODE 1|0 KEYSYM HEX         the evdev code, the keysym's name under the
//                                   compositor's keymap and state, its text
//                                   as hex bytes ("-" for none)
//   modifiers DEPRESSED LATCHED LOCKED GROUP
//
// WAYLAND_DISPLAY names the compositor. It runs until ended.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// The one state block of the client. Its address goes to each listener that needs it as the `data`
// pointer, so it must outlive the dispatch loop; main keeps it on its stack. A null pointer means
// not bound, not created or not received yet.
struct Probe {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  // The size of the buffer last drawn, zero before the first. The pending pair below holds what
  // the compositor asked for last, and draw() compares the two to decide whether new pixels are
  // needed.
  int width = 0;
  int height = 0;
  int pendingWidth = 0;
  int pendingHeight = 0;
  std::uint32_t colours[4] = {0xc03030, 0x30b050, 0x3050c0, 0xf0f0f0};
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
};

// Runs for each xdg_surface configure, after its serial was acknowledged. A pending size of 0
// means that the compositor leaves the choice to the client, hence the fallback of 640 by 480.
void draw(Probe& probe) {
  const int width = probe.pendingWidth > 0 ? probe.pendingWidth : 640;
  const int height = probe.pendingHeight > 0 ? probe.pendingHeight : 480;
  // An unchanged size keeps the attached buffer, but the acknowledged configure still takes effect
  // only with a commit. No `size` line is printed then.
  if (probe.buffer != nullptr && width == probe.width && height == probe.height) {
    wl_surface_commit(probe.surface);
    return;
  }
  // Four bytes for each pixel and no padding: a window of 1280 by 800 has a stride of 5120 and
  // takes 4,096,000 bytes.
  const int stride = width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // The pixels lie in an anonymous memory file, since the compositor maps the same memory through
  // its descriptor. It starts empty, so it must be given its length before the mapping is written
  // to.
  const int fd = memfd_create("velmoria-probe", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(1);
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) std::exit(1);
  auto* pixels = static_cast<std::uint32_t*>(data);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Row half times two plus column half, in the order of the arguments. In a 1280 by 800
      // window the pixel (700, 500) gives 2 + 1 = 3, bottom right; (100, 500) gives 2, bottom
      // left. With an odd size the middle row or column falls to the bottom or right half.
      const int quadrant = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
      pixels[y * width + x] = 0xff000000u | probe.colours[quadrant];
    }
  }
  // Only this process's view ends here; the memory lives on through the descriptor and, later, the
  // compositor's own mapping.
  munmap(data, size);
  wl_shm_pool* pool = wl_shm_create_pool(probe.shm, fd, static_cast<int>(size));
  if (probe.buffer != nullptr) wl_buffer_destroy(probe.buffer);
  probe.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  // A buffer keeps the pool's memory alive, so the pool can go as soon as the buffer is made. The
  // descriptor can be closed too, because libwayland sends a duplicate of it.
  wl_shm_pool_destroy(pool);
  close(fd);
  probe.width = width;
  probe.height = height;
  // Attach and damage are only pending state; the commit applies both at once. Damage covers the
  // whole window because each pixel was redrawn.
  wl_surface_attach(probe.surface, probe.buffer, 0, 0);
  wl_surface_damage(probe.surface, 0, 0, width, height);
  wl_surface_commit(probe.surface);
  std::printf("size %d %d\n", width, height);
}

// Pointer.
void pointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  // Positions are relative to the window's top left corner and come as fixed point numbers in
  // steps of 1/256; a raw value of 15488 prints as 60.5.
  std::printf("pointer-enter %g %g\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
  std::printf("pointer-leave\n");
}
void pointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  std::printf("pointer-motion %g %g\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
  std::printf("button %u %u\n", button, state == WL_POINTER_BUTTON_STATE_PRESSED ? 1u : 0u);
}
// libwayland aborts when an event arrives whose listener entry is null, so the events this client
// has no use for still need empty handlers. The continuous scroll distance is dropped here; wheel
// steps are reported by the discrete event instead.
void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t axis, std::int32_t steps) {
  std::printf("axis-discrete %u %d\n", axis, steps);
}
// The last entry may stay null because that event exists only from seat version 8 on, and the seat
// is bound at 5 at most. Raising that version means giving it a handler.
const wl_pointer_listener pointerListener = {.enter = pointerEnter,
                                             .leave = pointerLeave,
                                             .motion = pointerMotion,
                                             .button = pointerButton,
                                             .axis = pointerAxis,
                                             .frame = pointerFrame,
                                             .axis_source = pointerAxisSource,
                                             .axis_stop = pointerAxisStop,
                                             .axis_discrete = pointerAxisDiscrete,
                                             .axis_value120 = nullptr};

// Keyboard.
void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
  // The descriptor belongs to this client once the event is delivered, so each path has to close
  // it, the one for an unknown format included.
  auto& probe = *static_cast<Probe*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  // The keymap text ends with a null byte, which lets it be parsed straight from the mapping. The
  // compiled keymap does not refer to the text, so the mapping can go right after.
  xkb_keymap* keymap = xkb_keymap_new_from_string(probe.xkb, static_cast<const char*>(text),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  // When the text does not compile, the earlier keymap and state stay in use. Otherwise both are
  // replaced together, since a state is bound to the keymap it was made from.
  if (keymap == nullptr) return;
  if (probe.state != nullptr) xkb_state_unref(probe.state);
  if (probe.keymap != nullptr) xkb_keymap_unref(probe.keymap);
  probe.keymap = keymap;
  // A fresh state has no modifier down and the first layout active; the next modifiers event
  // brings it up to date.
  probe.state = xkb_state_new(keymap);
}
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
  std::printf("keyboard-enter\n");
}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {
  std::printf("keyboard-leave\n");
}
void keyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                 std::uint32_t pressed) {
  auto& probe = *static_cast<Probe*>(data);
  // Stays "-" until a keymap has arrived, so the printed line keeps its number of fields.
  char name[64] = "-";
  std::string hex;
  if (probe.state != nullptr) {
    // XKB keycodes lie 8 above the evdev codes that Wayland sends: KEY_Z is 44 and is looked up as
    // 52.
    const xkb_keycode_t code = key + 8;
    // The symbol depends on the modifiers and the layout that keyboardModifiers() last stored, so
    // the same code can give another name after a layout switch. A key without exactly one symbol
    // gives NoSymbol.
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(probe.state, code);
    if (xkb_keysym_get_name(keysym, name, sizeof(name)) < 0) std::strcpy(name, "-");
    char text[16] = {};
    // Only a press types text; a release leaves the buffer empty and prints "-".
    if (pressed != 0) xkb_state_key_get_utf8(probe.state, code, text, sizeof(text));
    for (const char* c = text; *c != '\0'; ++c) {
      char byte[3];
      // The cast keeps bytes of 0x80 and above from being sign extended. An "é" is the bytes c3
      // and a9 and prints as "c3a9"; without the cast, c3 would come out as "ff", cut from
      // ffffffc3. Three chars hold two digits and the terminator.
      std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned char>(*c));
      hex += byte;
    }
  }
  std::printf("key %u %u %s %s\n", key, pressed != 0 ? 1u : 0u, name, hex.empty() ? "-" : hex.c_str());
}
void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  auto& probe = *static_cast<Probe*>(data);
  // The compositor sends the layout as one number, which goes in as the locked layout, with the
  // depressed and latched layouts at 0. The line below is printed even when there is no keymap to
  // update.
  if (probe.state != nullptr) xkb_state_update_mask(probe.state, depressed, latched, locked, 0, 0, group);
  std::printf("modifiers %u %u %u %u\n", depressed, latched, locked, group);
}
// Repeat settings are ignored and no repeats are made up here, so each key line stands for one
// event from the compositor.
void keyboardRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                               keyboardKey,    keyboardModifiers, keyboardRepeat};

// A device is taken when the seat gains it and let go when it loses it; one
// that stays keeps its object, so no event on its way is lost.
void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto& probe = *static_cast<Probe*>(data);
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (!pointer && probe.pointer != nullptr) {
    wl_pointer_release(probe.pointer);
    probe.pointer = nullptr;
  } else if (pointer && probe.pointer == nullptr) {
    probe.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(probe.pointer, &pointerListener, &probe);
  }
  if (!keyboard && probe.keyboard != nullptr) {
    wl_keyboard_release(probe.keyboard);
    probe.keyboard = nullptr;
  } else if (keyboard && probe.keyboard == nullptr) {
    probe.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(probe.keyboard, &keyboardListener, &probe);
  }
  std::printf("seat%s%s\n", pointer ? " pointer" : "", keyboard ? " keyboard" : "");
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCapabilities, seatName};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void wmPing(void*, xdg_wm_base* base, std::uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmBaseListener = {wmPing};

// Ends a configure sequence: toplevelConfigure() has stored the size by then. The acknowledgement
// must come before the commit in draw(), which is the commit that answers it.
void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  auto& probe = *static_cast<Probe*>(data);
  xdg_surface_ack_configure(surface, serial);
  draw(probe);
}
const xdg_surface_listener surfaceListener = {surfaceConfigure};

// Only remembers the size. Drawing waits for the xdg_surface configure that closes the sequence.
void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
  auto& probe = *static_cast<Probe*>(data);
  probe.pendingWidth = width;
  probe.pendingHeight = height;
}
// A request to close is ignored, so the window stays until the process is ended.
void toplevelClose(void*, xdg_toplevel*) {}
// Bound at version 1: neither bounds nor capabilities are sent.
const xdg_toplevel_listener toplevelListener = {.configure = toplevelConfigure,
                                                .close = toplevelClose,
                                                .configure_bounds = nullptr,
                                                .wm_capabilities = nullptr};

// Called once for each global the compositor announces, during the roundtrip in main. Interfaces
// not named here are passed over, and only the first seat is used.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
  auto& probe = *static_cast<Probe*>(data);
  // Binding above the announced version is a protocol error, and binding above the listed one
  // could bring events without a handler, so the lower counts: a seat announced at 9 is bound at
  // 5, one at 3 stays at 3.
  const auto bind = [&](const wl_interface* type, std::uint32_t highest) {
    return wl_registry_bind(registry, name, type, version < highest ? version : highest);
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    probe.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    probe.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    probe.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(probe.wmBase, &wmBaseListener, &probe);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && probe.seat == nullptr) {
    // Version 5: discrete wheel steps, and release requests.
    probe.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(probe.seat, &seatListener, &probe);
  }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

}  // namespace

int main(int argc, char** argv) {
  // Standard output is fully buffered when it goes to a file; line buffering lets whoever reads
  // the log see each event as it happens.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Probe probe;
  // Missing arguments keep their default colours, and those after the fourth are ignored. The mask
  // drops bits above RRGGBB.
  for (int i = 1; i < argc && i <= 4; ++i)
    probe.colours[i - 1] = std::strtoul(argv[i], nullptr, 16) & 0xffffffu;
  probe.display = wl_display_connect(nullptr);
  if (probe.display == nullptr) {
    std::fprintf(stderr, "wayland-probe: no compositor\n");
    return 1;
  }
  probe.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  wl_registry* registry = wl_display_get_registry(probe.display);
  wl_registry_add_listener(registry, &registryListener, &probe);
  // Waits until the compositor has handled the registry request, by which time its globals have
  // been announced and global() has bound them.
  wl_display_roundtrip(probe.display);
  if (probe.compositor == nullptr || probe.shm == nullptr || probe.wmBase == nullptr) {
    std::fprintf(stderr, "wayland-probe: the compositor lacks a global this needs\n");
    return 1;
  }
  probe.surface = wl_compositor_create_surface(probe.compositor);
  probe.xdgSurface = xdg_wm_base_get_xdg_surface(probe.wmBase, probe.surface);
  xdg_surface_add_listener(probe.xdgSurface, &surfaceListener, &probe);
  probe.toplevel = xdg_surface_get_toplevel(probe.xdgSurface);
  xdg_toplevel_add_listener(probe.toplevel, &toplevelListener, &probe);
  xdg_toplevel_set_title(probe.toplevel, "velmoria probe");
  xdg_toplevel_set_fullscreen(probe.toplevel, nullptr);
  // The first commit carries no buffer: it asks for the initial configure, and attaching one
  // before that arrives is a protocol error. The role, title and fullscreen request must precede
  // it so that the first configure can take them into account.
  wl_surface_commit(probe.surface);
  // Sends what is queued, blocks for events and runs the handlers above, until the connection
  // fails.
  while (wl_display_dispatch(probe.display) != -1) {
  }
  return 0;
}
