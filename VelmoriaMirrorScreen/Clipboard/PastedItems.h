#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QMimeData;

namespace velmoria::screen {

// What this computer's clipboard offered when the user asked to send it,
// read on the main thread: its text, and the bytes of each image type it
// offers, in the order offered.
struct PastedItems {
  std::optional<QString> text;
  std::vector<std::pair<QString, QByteArray>> images;  // MIME type, file bytes

  static PastedItems from(const QMimeData* data);
};

}  // namespace velmoria::screen
