#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace velmoria::platform {
class Pasteboard;
}

namespace velmoria::screen {

// What this computer's clipboard offers to send, read when the user asks to
// send it: its text when it offers text, else the bytes of the first image
// type it offers, the one image that is sent. Other image types are never
// read.
struct PastedItems {
  std::optional<QString> text;
  std::optional<std::pair<QString, QByteArray>> image;  // MIME type, file bytes

  // The most of each kind that is read.
  struct Limits {
    std::size_t textBytes = 0;
    std::size_t imageBytes = 0;
  };

  // Reads `pasteboard`, blocking while its owner answers: never on the main
  // thread. Text whose data exceeds `limits.textBytes`, or an image over
  // `limits.imageBytes`, throws platform::PasteboardError (tooLarge), as does
  // an owner that does not answer.
  static PastedItems read(platform::Pasteboard& pasteboard, Limits limits);
};

// Reads what is pasted; runs on a worker thread and may throw
// platform::PasteboardError.
using PastedItemsReader = std::function<PastedItems()>;

}  // namespace velmoria::screen
