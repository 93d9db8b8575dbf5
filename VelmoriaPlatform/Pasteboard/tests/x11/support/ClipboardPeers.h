/*
 * Plays the other side of the X selection protocol, so that tests can watch a pasteboard from
 * outside. The raw clients open a connection of their own and make a tiny unmapped window, which
 * stands for them as owner or requestor. The peers that answer requests do so on a thread that
 * drains events, flushes and polls until a stop flag is set; their constructors end with a round
 * trip to the server, so a test can go on at once. The xclip helpers run the real program and pass
 * data through files in a ScratchFolder.
 */
#pragma once

// Other X clients for clipboard tests: xclip offering or reading a
// selection, a raw client that takes the selection and never answers, one
// that answers from a fixed script, a clipboard manager, and a MULTIPLE
// request.

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria::testsupport {

// Waits up to `limit` for `condition`; true when it came to hold.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // Uses the steady clock, so a change of the system time neither shortens nor extends the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The deadline is looked at only after the condition failed, so the condition is tested at
    // least once, even with a limit of zero. A slow condition is not interrupted and can overrun
    // the limit.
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
    // mkdtemp replaces the six X in place with a unique name and creates the folder. On failure
    // path_ stays empty.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Skips a folder that was never created. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

  std::string write(const std::string& name, const Bytes& data) const {
    std::string file = path_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path goes to a program that opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return file;
  }
  std::optional<Bytes> read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    // None means that the file could not be opened; an empty file gives empty Bytes.
    if (!in) return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// Runs the xclip program as an independent client. The functions are static and share one counter,
// so that no two calls use the same file name.
struct Xclip {
  // The shell's command -v returns 0 only when it finds the program.
  static bool available() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

  // xclip in the foreground offering `data` as `type` on CLIPBOARD until
  // another client takes it; ended by its pid with the returned object.
  static std::unique_ptr<ChildProcess> offer(const XvfbServer& server, const ScratchFolder& scratch,
                                             const std::string& type, const Bytes& data) {
    const std::string file = scratch.write("offer-" + std::to_string(counter()++), data);
    // env sets DISPLAY for this child alone and leaves the environment of the test process as it
    // is.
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
    // The quotes keep the semicolon in a type such as text/plain;charset=utf-8 from ending the
    // shell command.
    const int status = server.run("xclip -selection clipboard -o -t '" + type + "' > '" + scratch.path() +
                                  "/" + name + "' 2>/dev/null");
    // The status has to be checked first: the shell creates the output file even when xclip fails,
    // and reading it would give empty data instead of none.
    if (status != 0) return std::nullopt;
    return scratch.read(name);
  }

 private:
  // A static inside an inline function is one object for the whole program, so the numbering stays
  // unique across the source files that include this header.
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
    connection_ = platform::connectToXServer(display).connection;
    // After a failed connection the object owns nothing.
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // Ownership of a selection belongs to a window, so one is needed though it is never shown.
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The 9 is the length of "CLIPBOARD", as xcb takes names without a terminator. The 0 before it
    // asks the server to create the atom if it does not exist yet.
    auto* reply =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 9, "CLIPBOARD"), nullptr);
    if (!reply) return;
    xcb_set_selection_owner(connection_, window, reply->atom, XCB_CURRENT_TIME);
    std::free(reply);
    xcb_aux_sync();
  }
  // Closing the connection destroys the window, and with it the ownership ends.
  ~SilentOwner() { xcb_disconnect(connection_); }
  SilentOwner(const SilentOwner&) = delete;
  SilentOwner& operator=(const SilentOwner&) = delete;

 private:
  // Sends the buffered requests and waits for a reply. The server handles the requests of one
  // connection in order, so the selection is owned once this returns.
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
    connection_ = platform::connectToXServer(display).connection;
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    // Keeps the order of the script, which becomes the order of the TARGETS answer.
    for (const auto& [type, data] : script) offers_.push_back({intern(type), data});
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    // The reply itself is not used; waiting for it makes sure that the server has handled the
    // ownership request before the constructor returns.
    std::free(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_),
                                            nullptr));
    // Started last: offers_ and the atoms are complete by now and are not changed again, so the
    // thread reads them without a lock.
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedOwner() {
    stop_ = true;
    // The thread uses the connection, so it is joined before the disconnect. It is not joinable
    // when the constructor returned early.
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
    // A failed request gives XCB_NONE, and freeing a null reply is harmless.
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  void serve() {
    while (!stop_ && !xcb_connection_has_error(connection_)) {
      // Drains the queue before polling: xcb may already have read events from the socket into its
      // own queue, where poll on the descriptor would not see them.
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The mask removes the top bit, which X sets on events that a client sent.
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
          answer(reinterpret_cast<const xcb_selection_request_event_t*>(event));
        }
        std::free(event);
      }
      // The answers are only buffered so far. Without the flush they would wait here while the
      // requestor runs into its timeout.
      xcb_flush(connection_);
      // Waits at most 20 ms, so that a set stop_ is noticed soon even when no events come.
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  void answer(const xcb_selection_request_event_t* request) {
    // None in the notification means refused. It is replaced only once data has been stored in the
    // property.
    xcb_atom_t property = XCB_NONE;
    if (request->target == targets_) {
      // TARGETS names itself first and then the script's types, those with no data included: a
      // script of STRING alone gives two atoms.
      std::vector<xcb_atom_t> atoms{targets_};
      for (const auto& offer : offers_) atoms.push_back(offer.first);
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                          XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
      property = request->property;
    } else {
      for (const auto& [type, data] : offers_) {
        // A type without data falls through to the refusal, while empty Bytes are delivered as an
        // empty property. If a script names a type twice, the later data replaces the earlier.
        if (type != request->target || !data) continue;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, request->property, type,
                            8, static_cast<std::uint32_t>(data->size()), data->data());
        property = request->property;
      }
    }
    // Sent after the property was written. The server keeps that order, so the data is in place
    // when the requestor learns of it.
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
  // Atomic, because the destructor sets it on another thread than the one that reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A clipboard manager as desktops run them: whenever another client takes
// CLIPBOARD, it reads the new owner's UTF8_STRING and takes the selection
// itself, serving the same bytes, so that the contents outlive their owner.
// An owner that offers no data at that moment (an empty clipboard) makes it
// restore the contents it kept before.
class ClipboardManager {
 public:
  explicit ClipboardManager(const std::string& display) {
    connection_ = platform::connectToXServer(display).connection;
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    clipboard_ = intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    utf8_ = intern("UTF8_STRING");
    property_ = intern("MANAGER_DATA");
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    // The server assigns the event numbers of an extension at run time, so the base is kept and
    // the offset of the event added in handle.
    xfixesEvent_ = xfixes->first_event;
    // XFixes expects a client to state its version before other requests of the extension; the
    // reply is not needed.
    std::free(
        xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
    // Asks only about new owners. An owner that closes its window or connection causes no event
    // here, so the manager does not react to it.
    xcb_xfixes_select_selection_input(connection_, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // Waits until the server has handled the subscription, so that a write made right after
    // construction is not missed.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(connection_);
  }
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // How often it took the selection over, and what it serves now.
  int takeovers() const {
    // The test thread calls this while serve may be changing the value.
    std::lock_guard lock(mutex_);
    return takeovers_;
  }
  std::optional<Bytes> kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
  }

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
        handle(event);
        std::free(event);
      }
      xcb_flush(connection_);
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  // Works as a chain of events: a new owner leads to a request for TARGETS, its answer to one for
  // UTF8_STRING, and that answer to the takeover. Nothing blocks between the steps, so requests
  // from other clients are served meanwhile.
  void handle(const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
      // Leaves out the manager's own takeover, which is reported as well; without this test it
      // would ask itself for the contents and take over again without end.
      if (notify->owner != window_ && notify->owner != XCB_NONE) {
        xcb_convert_selection(connection_, window_, clipboard_, targets_, property_, XCB_CURRENT_TIME);
      }
    } else if (type == XCB_SELECTION_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
      const std::optional<Bytes> value = notify->property == XCB_NONE ? std::nullopt : readProperty();
      // Both requests use the same property, so the target in the notification tells which answer
      // this is.
      if (notify->target == targets_) {
        if (value && offersText(*value)) {
          xcb_convert_selection(connection_, window_, clipboard_, utf8_, property_, XCB_CURRENT_TIME);
        } else {
          takeOver();  // empty: restore what was kept
        }
      } else if (notify->target == utf8_ && value) {
        {
          // The lock ends with this block because takeOver locks the same mutex, which is not
          // recursive; holding it longer would deadlock.
          std::lock_guard lock(mutex_);
          kept_ = value;
        }
        takeOver();
      }
    } else if (type == XCB_SELECTION_REQUEST) {
      answer(reinterpret_cast<const xcb_selection_request_event_t*>(event));
    }
  }

  // Reads and deletes the property, which leaves it free for the next answer. The length is
  // counted in units of four bytes, so 1 << 20 allows up to 4 MiB.
  std::optional<Bytes> readProperty() {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (!reply) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
    Bytes value(bytes, bytes + xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
  }

  bool offersText(const Bytes& atoms) const {
    // Atoms take four bytes each, and an incomplete one at the end is ignored: of 10 bytes,
    // offsets 0 and 4 are looked at.
    for (std::size_t offset = 0; offset + 4 <= atoms.size(); offset += 4) {
      xcb_atom_t atom = 0;
      // Copied out, since a byte buffer may not be read through an atom pointer.
      std::memcpy(&atom, atoms.data() + offset, 4);
      if (atom == utf8_) return true;
    }
    return false;
  }

  void takeOver() {
    {
      std::lock_guard lock(mutex_);
      // With nothing kept yet, the selection stays with its present owner and no takeover is
      // counted.
      if (!kept_) return;
      ++takeovers_;
    }
    // Only queued here; serve flushes it after draining the events.
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
  }

  void answer(const xcb_selection_request_event_t* request) {
    xcb_atom_t property = XCB_NONE;
    // One copy, taken under the lock, serves the whole answer.
    const std::optional<Bytes> value = kept();
    if (request->target == targets_) {
      // UTF8_STRING can be listed without a check, because takeOver claims the selection only when
      // something is kept.
      const xcb_atom_t atoms[] = {targets_, utf8_};
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                          XCB_ATOM_ATOM, 32, 2, atoms);
      property = request->property;
    } else if (request->target == utf8_ && value) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, request->property, utf8_, 8,
                          static_cast<std::uint32_t>(value->size()), value->data());
      property = request->property;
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
  xcb_atom_t utf8_ = XCB_NONE;
  xcb_atom_t property_ = XCB_NONE;
  std::uint8_t xfixesEvent_ = 0;
  // Guards kept_ and takeovers_, which the test thread reads. It is mutable so that the const
  // readers can lock it.
  mutable std::mutex mutex_;
  // None until a first text was read. Later text replaces it, and it is never cleared, which makes
  // restoring possible.
  std::optional<Bytes> kept_;
  int takeovers_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Asks the CLIPBOARD owner for several targets at once with MULTIPLE, as
// ICCCM describes it. Returns, for each asked target, its data, or none where
// the owner replaced the target by None in its answer; none altogether when
// the owner refused the request.
inline std::optional<std::vector<std::optional<Bytes>>> requestMultiple(
    const std::string& display, const std::vector<std::string>& targets) {
  xcb_connection_t* c = platform::connectToXServer(display).connection;
  const auto intern = [&](const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  };
  const auto readProperty = [&](xcb_window_t window, xcb_atom_t property) -> std::optional<Bytes> {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    // Type None means that the property does not exist. An existing but empty one gives empty
    // Bytes instead, so the two stay apart.
    if (!reply || reply->type == XCB_NONE) {
      std::free(reply);
      return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
    Bytes value(bytes, bytes + xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
  };
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  // Target and property atoms alternate. For three targets the list has six entries, and the
  // property of target 1 is pairs[3], PART_1.
  std::vector<xcb_atom_t> pairs;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    pairs.push_back(intern(targets[index]));
    pairs.push_back(intern("PART_" + std::to_string(index)));
  }
  const xcb_atom_t multiple = intern("MULTIPLE");
  const xcb_atom_t list = intern("PARTS");
  // Stored before the conversion is requested, because the owner reads the list from this property
  // to learn what is asked.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, list, intern("ATOM_PAIR"), 32,
                      static_cast<std::uint32_t>(pairs.size()), pairs.data());
  xcb_convert_selection(c, window, intern("CLIPBOARD"), multiple, list, XCB_CURRENT_TIME);
  xcb_flush(c);
  std::optional<std::vector<std::optional<Bytes>>> result;
  // Bounds the wait for an owner that never answers; the result is then none, just as after a
  // refusal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (event == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
      answered = true;
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
      if (notify->property != XCB_NONE) {
        std::vector<std::optional<Bytes>> parts;
        // The list is read again because the owner marks failures in it: a target that it could
        // not convert has been replaced by None.
        const auto written = readProperty(window, list);
        for (std::size_t index = 0; index < targets.size(); ++index) {
          xcb_atom_t target = XCB_NONE;
          // Target i sits at byte 8 * i, so the list needs 8 * i + 4 bytes: 12 for i = 1. With a
          // shorter list the target stays None and the part counts as not delivered.
          if (written && written->size() >= (2 * index + 1) * 4)
            std::memcpy(&target, written->data() + 8 * index, 4);
          // Takes the property name from our own list, so only the target is read from the owner's
          // answer.
          parts.push_back(target == XCB_NONE ? std::nullopt : readProperty(window, pairs[2 * index + 1]));
        }
        result = std::move(parts);
      }
    }
    std::free(event);
  }
  xcb_disconnect(c);
  return result;
}

// Random bytes from a fixed seed: data no transfer can shorten.
inline Bytes noise(std::size_t bytes, std::uint32_t seed) {
  // The C++ standard fixes the sequence of this generator, so a seed gives the same bytes on every
  // platform, and a failure can be repeated.
  std::mt19937 random(seed);
  Bytes data(bytes);
  // Keeps the low eight bits of each 32-bit number.
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  return data;
}

}  // namespace velmoria::testsupport
