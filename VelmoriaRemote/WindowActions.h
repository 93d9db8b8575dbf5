#pragma once

#include <string_view>

namespace velmoria {

// Opens and closes the application's two windows by id ("main", "viewer"),
// as the application owns them. Opening a window that is open brings it to
// the front; closing one that is closed does nothing. Main thread only.
class WindowActions {
 public:
  static constexpr std::string_view mainWindow = "main";
  static constexpr std::string_view viewerWindow = "viewer";

  virtual ~WindowActions() = default;
  virtual void open(std::string_view id) = 0;
  virtual void dismiss(std::string_view id) = 0;
};

}  // namespace velmoria
