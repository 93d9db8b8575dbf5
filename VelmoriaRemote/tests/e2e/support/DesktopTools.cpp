/*
 * Acts on a computer's desktop from outside and turns each outcome into a plain answer. Most calls
 * run xdotool or xclip through the computer and judge them by exit code and output; closing a
 * window speaks to the X server directly over xcb instead. Windows travel as the decimal id text
 * that xdotool prints, so what findWindow returns can go unchanged to windowGeometry, focusWindow
 * and closeWindow.
 */
#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <sstream>

#include "VelmoriaRemote/tests/e2e/support/ScreenTools.h"

namespace velmoria::apptest {

namespace {

bool succeeded(const CommandResult& result) {
  return result.exited && result.status == 0;
}

// The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE here means
// that the request itself failed. The reply is allocated by xcb and has to be freed by the caller.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t value = reply->atom;
  std::free(reply);
  return value;
}

}  // namespace

std::optional<std::string> readClipboard(const AppComputer& computer) {
  const CommandResult read = computer.run({"xclip", "-o", "-selection", "clipboard"});
  if (!succeeded(read)) return std::nullopt;
  return read.output;
}

bool typeText(const AppComputer& computer, const std::string& text) {
  // The "--" ends the options, so text that begins with a dash is typed and not parsed.
  return succeeded(computer.run({"xdotool", "type", "--delay", "40", "--", text}));
}

bool pressKeys(const AppComputer& computer, const std::string& keys) {
  return succeeded(computer.run({"xdotool", "key", "--delay", "40", "--", keys}));
}

bool clickAt(const AppComputer& computer, int x, int y) {
  // With --sync xdotool waits for the pointer to arrive before it goes on to the click in the same
  // command.
  return succeeded(
      computer.run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}));
}

std::optional<std::string> findWindow(const AppComputer& computer, const std::string& pattern) {
  const CommandResult found = computer.run({"xdotool", "search", "--onlyvisible", "--name", pattern});
  if (!succeeded(found) || found.output.empty()) return std::nullopt;
  // xdotool prints one id per line; the first is kept without its newline, as the id is later
  // compared and parsed as text.
  return found.output.substr(0, found.output.find('\n'));
}

std::optional<QRect> windowGeometry(const AppComputer& computer, const std::string& window) {
  const CommandResult shell = computer.run({"xdotool", "getwindowgeometry", "--shell", window});
  if (!succeeded(shell)) return std::nullopt;
  // Lines "X=…", "Y=…", "WIDTH=…", "HEIGHT=…".
  std::map<std::string, int> values;
  std::istringstream lines(shell.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    try {
      // "WIDTH=640" stores 640 under "WIDTH". A value that is not a number or does not fit an int
      // throws and leaves its key out, which the check after the loop turns into no answer.
      values[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
    } catch (const std::exception&) {
      // WINDOW and SCREEN lines are not needed here.
    }
  }
  for (const char* key : {"X", "Y", "WIDTH", "HEIGHT"}) {
    if (values.count(key) == 0) return std::nullopt;
  }
  return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

bool closeWindow(const AppComputer& computer, const std::string& window) {
  xcb_window_t id = 0;
  try {
    id = static_cast<xcb_window_t>(std::stoul(window));
  } catch (const std::exception&) {
    return false;
  }
  xcb_connection_t* connection = connectToScreen(computer);
  // Owned before the error check, because a connection in error must be disconnected too.
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owned(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return false;
  // The protocol message a window manager sends for its close button.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = atom(connection, "WM_PROTOCOLS");
  message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server sends the event to the client that created the window,
  // whichever events that client selected.
  xcb_send_event(connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // Waiting for any reply flushes the queued event and proves the server has handled it before the
  // connection closes. The reply itself is not used. True therefore means that the request was
  // delivered, not that the window has gone.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return xcb_connection_has_error(connection) == 0;
}

bool focusWindow(const AppComputer& computer, const std::string& window) {
  if (!succeeded(computer.run({"xdotool", "windowfocus", "--sync", window}))) return false;
  // The focus is read back, since the command's success alone does not show which window holds it
  // now.
  const CommandResult focused = computer.run({"xdotool", "getwindowfocus"});
  return succeeded(focused) && focused.output.substr(0, focused.output.find('\n')) == window;
}

}  // namespace velmoria::apptest
