#pragma once

// Other X clients for clipboard tests: xclip offering or reading a
// selection, a raw client that takes the selection and never answers, and
// one that answers from a fixed script.

#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria::testsupport {

// Waits up to `limit` for `condition`; true when it came to hold.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A temporary folder removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmoria-clip-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

  std::string write(const std::string& name, const Bytes& data) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return file;
  }
  std::optional<Bytes> read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

struct Xclip {
  static bool available() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

  // xclip in the foreground offering `data` as `type` on CLIPBOARD until
  // another client takes it; ended by its pid with the returned object.
  static std::unique_ptr<ChildProcess> offer(const XvfbServer& server, const ScratchFolder& scratch,
                                             const std::string& type, const Bytes& data) {
    const std::string file = scratch.write("offer-" + std::to_string(counter()++), data);
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", "DISPLAY=" + server.display(), "xclip", "-quiet", "-selection",
                                 "clipboard", "-t", type, "-i", file},
        -1, "/dev/null");
  }

  // What the CLIPBOARD owner gives for `type`, read by xclip; none when
  // xclip fails.
  static std::optional<Bytes> read(const XvfbServer& server, const ScratchFolder& scratch,
                                   const std::string& type) {
    const std::string name = "read-" + std::to_string(counter()++);
    const int status = server.run("xclip -selection clipboard -o -t '" + type + "' > '" + scratch.path() +
                                  "/" + name + "' 2>/dev/null");
    if (status != 0) return std::nullopt;
    return scratch.read(name);
  }

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }
};

// A client that owns CLIPBOARD and never answers a request: it reads no
// events at all.
class SilentOwner {
 public:
  explicit SilentOwner(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto* reply =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 9, "CLIPBOARD"), nullptr);
    if (!reply) return;
    xcb_set_selection_owner(connection_, window, reply->atom, XCB_CURRENT_TIME);
    std::free(reply);
    xcb_aux_sync();
  }
  ~SilentOwner() { xcb_disconnect(connection_); }
  SilentOwner(const SilentOwner&) = delete;
  SilentOwner& operator=(const SilentOwner&) = delete;

 private:
  void xcb_aux_sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_ = nullptr;
};

// A client that owns CLIPBOARD and answers from a script: TARGETS lists the
// script's types in order; each type is answered with its data in one piece,
// or refused when its data is none.
class ScriptedOwner {
 public:
  using Script = std::vector<std::pair<std::string, std::optional<Bytes>>>;

  ScriptedOwner(const std::string& display, const Script& script) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    for (const auto& [type, data] : script) offers_.push_back({intern(type), data});
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    std::free(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_),
                                            nullptr));
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(connection_);
  }
  ScriptedOwner(const ScriptedOwner&) = delete;
  ScriptedOwner& operator=(const ScriptedOwner&) = delete;

 private:
  xcb_atom_t intern(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  void serve() {
    while (!stop_ && !xcb_connection_has_error(connection_)) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
          answer(reinterpret_cast<const xcb_selection_request_event_t*>(event));
        }
        std::free(event);
      }
      xcb_flush(connection_);
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  void answer(const xcb_selection_request_event_t* request) {
    xcb_atom_t property = XCB_NONE;
    if (request->target == targets_) {
      std::vector<xcb_atom_t> atoms{targets_};
      for (const auto& offer : offers_) atoms.push_back(offer.first);
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                          XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
      property = request->property;
    } else {
      for (const auto& [type, data] : offers_) {
        if (type != request->target || !data) continue;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, request->property, type,
                            8, static_cast<std::uint32_t>(data->size()), data->data());
        property = request->property;
      }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(connection_, 0, request->requestor, 0, reinterpret_cast<const char*>(&notify));
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE;
  xcb_atom_t targets_ = XCB_NONE;
  std::vector<std::pair<xcb_atom_t, std::optional<Bytes>>> offers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Random bytes from a fixed seed: data no transfer can shorten.
inline Bytes noise(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(bytes);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  return data;
}

}  // namespace velmoria::testsupport
