#pragma once

#include <QString>

namespace velmoria::screen {

// A failure the application shows in place of the picture.
struct MirrorScreenFailure {
  QString message;  // already in the user's words
  bool canRetry = false;

  bool operator==(const MirrorScreenFailure&) const = default;
};

}  // namespace velmoria::screen
