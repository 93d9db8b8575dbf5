/*
 * Opens a connection to an X server, finds out which extensions are usable and matches the
 * server's pixel layouts to the formats the capture layer knows. open() closes the raw connection
 * itself on failure until an XConnection owns it; from then on the destructor does.
 * queryExtensions() runs once, before open() hands the object out, so the extension fields are
 * only read afterwards and need no lock.
 */
#include "VelmoriaPlatform/Capture/XConnection.h"

#include "VelmoriaPlatform/Capture/CaptureError.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

namespace velmoria::platform {

namespace {

bool present(xcb_connection_t* connection, xcb_extension_t* extension) {
  // Waits for the answer if the prefetch is still under way. The data belongs to the connection
  // and must not be freed.
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
  return data != nullptr && data->present;
}

}  // namespace

std::shared_ptr<XConnection> XConnection::open(const std::string& displayName) {
  const XServerConnection made = connectToXServer(displayName);
  xcb_connection_t* connection = made.connection;
  if (xcb_connection_has_error(connection)) {
    // xcb returns a connection object even when connecting failed, and that object still has to be
    // released.
    xcb_disconnect(connection);
    throw CaptureError(CaptureError::Kind::connectionFailed, "cannot open X display \"" + displayName + "\"");
  }
  xcb_screen_t* screen = made.screen();
  if (screen == nullptr) {
    // No XConnection exists yet whose destructor would close it.
    xcb_disconnect(connection);
    throw CaptureError(CaptureError::Kind::connectionFailed, "X display has no such screen");
  }
  std::shared_ptr<XConnection> result(new XConnection(connection, screen));
  result->queryExtensions();
  return result;
}

XConnection::XConnection(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection_(connection), screen_(screen) {}

XConnection::~XConnection() {
  xcb_disconnect(connection_);
}

// Works in three passes: which extensions are present, the version queries, then their replies.
// The five extensions thus cost about two waits for the server, where asking one by one could take
// ten.
void XConnection::queryExtensions() {
  // Every extension must see its version query before its first request;
  // all queries go out before the first reply is awaited.
  xcb_prefetch_extension_data(connection_, &xcb_shm_id);
  xcb_prefetch_extension_data(connection_, &xcb_randr_id);
  xcb_prefetch_extension_data(connection_, &xcb_damage_id);
  xcb_prefetch_extension_data(connection_, &xcb_xfixes_id);
  xcb_prefetch_extension_data(connection_, &xcb_composite_id);

  const bool shm = present(connection_, &xcb_shm_id);
  const bool randr = present(connection_, &xcb_randr_id);
  const bool damage = present(connection_, &xcb_damage_id);
  const bool xfixes = present(connection_, &xcb_xfixes_id);
  const bool composite = present(connection_, &xcb_composite_id);

  std::optional<xcb_shm_query_version_cookie_t> shmCookie;
  std::optional<xcb_randr_query_version_cookie_t> randrCookie;
  std::optional<xcb_xfixes_query_version_cookie_t> xfixesCookie;
  std::optional<xcb_damage_query_version_cookie_t> damageCookie;
  std::optional<xcb_composite_query_version_cookie_t> compositeCookie;
  // Only extensions that are present are queried, because xcb shuts the whole connection down on a
  // request for an absent one.
  if (shm) shmCookie = xcb_shm_query_version(connection_);
  if (randr) randrCookie = xcb_randr_query_version(connection_, 1, 5);
  // Damage needs XFixes regions, so XFixes is initialised first.
  if (xfixes) xfixesCookie = xcb_xfixes_query_version(connection_, 5, 0);
  if (damage) damageCookie = xcb_damage_query_version(connection_, 1, 1);
  if (composite) compositeCookie = xcb_composite_query_version(connection_, 0, 4);

  if (shmCookie) {
    // A null reply means the query failed, and the extension then counts as absent.
    auto reply = xReply(xcb_shm_query_version_reply(connection_, *shmCookie, nullptr));
    shm_ = reply != nullptr;
  }
  if (randrCookie) {
    auto reply = xReply(xcb_randr_query_version_reply(connection_, *randrCookie, nullptr));
    // Monitors came with RandR 1.5, and hasRandrMonitors() relies on this check: 1.4 leaves the
    // event code empty, while 1.5 and 2.0 set it.
    if (reply && (reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 5))) {
      randrEvent_ = xcb_get_extension_data(connection_, &xcb_randr_id)->first_event;
    }
  }
  if (xfixesCookie) {
    auto reply = xReply(xcb_xfixes_query_version_reply(connection_, *xfixesCookie, nullptr));
    // Regions, which Damage works with, came with XFixes 2.
    xfixes_ = reply != nullptr && reply->major_version >= 2;
  }
  if (damageCookie) {
    auto reply = xReply(xcb_damage_query_version_reply(connection_, *damageCookie, nullptr));
    // Reads xfixes_, so this block has to stay after the XFixes one; placed before it, Damage
    // would always count as absent.
    if (reply && xfixes_) damageEvent_ = xcb_get_extension_data(connection_, &xcb_damage_id)->first_event;
  }
  if (compositeCookie) {
    auto reply = xReply(xcb_composite_query_version_reply(connection_, *compositeCookie, nullptr));
    // Naming a window's pixmap came with Composite 0.2, so 0.1 is refused while 0.2 and 1.0 pass.
    composite_ = reply != nullptr && (reply->major_version > 0 || reply->minor_version >= 2);
  }
}

// Finds the bits per pixel for the depth, then a visual for its colour masks, and looks both up in
// a table. It uses only the setup data received on connecting, so it makes no round trip.
PixelFormat XConnection::pixelFormat(std::uint8_t depth, std::optional<xcb_visualid_t> visual) const {
  const auto refuse = [depth](const std::string& why) {
    return CaptureError(CaptureError::Kind::unsupportedFormat,
                        "pictures of depth " + std::to_string(depth) + " cannot be captured: " + why);
  };
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  // The formats are defined by their bytes in memory: the pixel 0x00112233 lies there as 33 22 11
  // 00, which is BGRX, only when the low byte comes first.
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    throw refuse("the server sends pixels big-endian");
  std::optional<std::uint8_t> bitsPerPixel;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
    // Depth and storage size differ, as depth 24 usually takes 32 bits. A pad of 32 rounds rows up
    // to 4 bytes: three pixels of 16 bits fill 6 bytes and take 8.
    if (formats.data->depth == depth && formats.data->scanline_pad == 32)
      bitsPerPixel = formats.data->bits_per_pixel;
  }
  if (!bitsPerPixel) throw refuse("the server has no usable picture format for it");

  const xcb_visualid_t wanted = visual.value_or(screen_->root_visual);
  const xcb_visualtype_t* found = nullptr;
  for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem > 0 && !found;
       xcb_depth_next(&depths)) {
    if (depths.data->depth != depth) continue;
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
         xcb_visualtype_next(&visuals)) {
      // The asked visual, else (for the root's depth) any true-colour one of the depth.
      if (visuals.data->visual_id == wanted) {
        // An exact match replaces a true-colour visual noted earlier and ends the search, whereas
        // the fallback below keeps the first one and looks on.
        found = visuals.data;
        break;
      }
      if (!found && visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) found = visuals.data;
    }
  }
  if (!found) throw refuse("no visual of that depth");

  struct Known {
    std::uint8_t bitsPerPixel;
    std::uint32_t red, green, blue;
    PixelFormat format;
  };
  // The masks are needed because the size alone is ambiguous: depths 24 and 30 both take 32 bits,
  // but red covers bits 16 to 23 in one and 20 to 29 in the other. Depth 32 with 8-bit masks
  // matches the first row, its top byte being ignored.
  static constexpr Known known[] = {
      {32, 0xff0000, 0xff00, 0xff, PixelFormat::bgrx},
      {32, 0x3ff00000, 0xffc00, 0x3ff, PixelFormat::xrgb2101010},
      {16, 0xf800, 0x7e0, 0x1f, PixelFormat::rgb565},
  };
  for (const Known& k : known) {
    if (k.bitsPerPixel == *bitsPerPixel && k.red == found->red_mask && k.green == found->green_mask &&
        k.blue == found->blue_mask) {
      return k.format;
    }
  }
  throw refuse("only depths 16, 24, 30 and 32 are supported");
}

std::string XConnection::atomName(xcb_atom_t atom) const {
  // Sends the request and waits for its reply, so each call costs a round trip.
  auto reply = xReply(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
  if (!reply) return {};
  // The name in the reply is not null-terminated, so its length has to be passed.
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

}  // namespace velmoria::platform
