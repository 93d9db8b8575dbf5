#pragma once

#include <QByteArray>
#include <QString>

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

  // Reads `pasteboard`, blocking while its owner answers: never on the main
  // thread. Text whose data exceeds `maxTextBytes`, or an image over
  // `maxImageBytes`, throws platform::PasteboardError (tooLarge), as does an
  // owner that does not answer.
  static PastedItems read(platform::Pasteboard& pasteboard, std::size_t maxTextBytes,
                          std::size_t maxImageBytes);
};

// Reads what is pasted; runs on a worker thread and may throw
// platform::PasteboardError.
using PastedItemsReader = std::function<PastedItems()>;

}  // namespace velmoria::screen
