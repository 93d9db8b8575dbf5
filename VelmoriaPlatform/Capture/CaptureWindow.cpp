/*
 * Looks up a window with three X requests and merges the replies into one CaptureWindow. The
 * requests go out together, so the lookup costs one round trip.
 */
#include "VelmoriaPlatform/Capture/CaptureWindow.h"

#include "VelmoriaPlatform/Support/XcbReply.h"

namespace velmoria::platform {

std::optional<CaptureWindow> CaptureWindow::find(const XConnection& connection, std::uint32_t id) {
  if (id == 0) return std::nullopt;
  xcb_connection_t* c = connection.get();
  const auto attributesCookie = xcb_get_window_attributes(c, id);
  const auto geometryCookie = xcb_get_geometry(c, id);
  // Geometry is relative to the parent window, so the inside's corner (0, 0) is translated to the
  // root.
  const auto originCookie = xcb_translate_coordinates(c, id, connection.root(), 0, 0);
  auto attributes = xReply(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
  auto geometry = xReply(xcb_get_geometry_reply(c, geometryCookie, nullptr));
  auto origin = xReply(xcb_translate_coordinates_reply(c, originCookie, nullptr));
  // The window can vanish between the requests; a partial answer counts as no window.
  if (!attributes || !geometry || !origin) return std::nullopt;
  if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return std::nullopt;
  CaptureWindow window;
  window.id = id;
  window.x = origin->dst_x;
  window.y = origin->dst_y;
  window.width = geometry->width;
  window.height = geometry->height;
  window.borderWidth = geometry->border_width;
  window.depth = geometry->depth;
  window.visual = attributes->visual;
  // Viewable means that its ancestors are mapped too.
  window.isOnScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  return window;
}

}  // namespace velmoria::platform
