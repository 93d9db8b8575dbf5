#include "VelmoriaPlatform/Input/DisplayCapabilities.h"

#include <xcb/xtest.h>

#include "VelmoriaPlatform/Input/InputDisplay.h"

#include <cstdlib>

namespace velmoria::platform::DisplayCapabilities {

bool inputPostingAvailable(const std::string& display) {
  const auto x = InputDisplay::open(display);
  if (!x) return false;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(x->get(), &xcb_test_id);
  return xtest != nullptr && xtest->present;
}

bool screenReadable(const std::string& display) {
  const auto x = InputDisplay::open(display);
  if (!x) return false;
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      x->get(), xcb_get_image(x->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x->root(), 0, 0, 1, 1, ~0u), &error);
  const bool readable = image != nullptr && xcb_get_image_data_length(image) > 0;
  std::free(image);
  std::free(error);
  return readable;
}

}  // namespace velmoria::platform::DisplayCapabilities
