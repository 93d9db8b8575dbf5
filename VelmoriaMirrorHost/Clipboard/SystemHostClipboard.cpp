/*
 * Moves clipboard values between the system pasteboard and the session's format. read() tries text
 * first, then PNG as it stands, then other image types through reencodeImage(), and separates an
 * empty pasteboard (no value) from one that refuses (a thrown rejection). write() builds the item
 * first, then asks whether it is still wanted, and compares change counts before and after
 * preparing the pasteboard.
 */
#include "VelmoriaMirrorHost/Clipboard/SystemHostClipboard.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>

#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardText.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

namespace {

using platform::Pasteboard;
using platform::PasteboardError;
using platform::PasteboardFailure;

const platform::Logger& hostClipboardLog() {
  static const platform::Logger instance("mirror.host.clipboard");
  return instance;
}

bool lists(const std::vector<std::string>& types, const std::string& type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isImageType(const std::string& type) {
  // "image/" is six characters long, so a type needs at least one more: "image/" alone fails,
  // while "IMAGE/BMP" passes because case is ignored.
  if (type.size() <= 6) return false;
  std::string prefix = type.substr(0, 6);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return prefix == "image/";
}

// A read larger than any input the host accepts is refused as too large
// without being held in memory; every other failure is a refusal.
[[noreturn]] void reject(const PasteboardError& error) {
  if (error.kind() == PasteboardFailure::tooLarge) throw MirrorClipboardRejection::tooLarge();
  hostClipboardLog().info(std::string("the pasteboard refused a read: ") + error.what());
  throw MirrorClipboardRejection::denied();
}

}  // namespace

SystemHostClipboard::SystemHostClipboard(std::shared_ptr<Pasteboard> pasteboard, WriteItem writeItem)
    : pasteboard_(std::move(pasteboard)),
      name_(pasteboard_ ? pasteboard_->name() : std::string(Pasteboard::generalName)),
      writeItem_(std::move(writeItem)) {}

SystemHostClipboard SystemHostClipboard::general(std::shared_ptr<Pasteboard> pasteboard) {
  return SystemHostClipboard(std::move(pasteboard), &SystemHostClipboard::standardWriteItem);
}

bool SystemHostClipboard::standardWriteItem(Pasteboard& pasteboard, const platform::PasteboardItem& item) {
  return pasteboard.writeObjects({item});
}

std::int64_t SystemHostClipboard::changeCount() const {
  if (!pasteboard_) return 0;
  try {
    return pasteboard_->changeCount();
  } catch (const PasteboardError&) {
    return 0;
  }
}

std::optional<MirrorClipboardValue> SystemHostClipboard::read() const {
  if (!pasteboard_) throw MirrorClipboardRejection::denied();
  // Nobody owning the selection is an empty pasteboard; an owner that does
  // not say what it holds is one that refuses.
  std::vector<std::string> types;
  try {
    types = pasteboard_->types();
  } catch (const PasteboardError& error) {
    reject(error);
  }

  if (platform::PasteboardText::preferredTarget(types)) {
    std::optional<std::string> text;
    try {
      text = pasteboard_->string();
    } catch (const PasteboardError& error) {
      reject(error);
    }
    if (!text) throw MirrorClipboardRejection::denied();  // the owner withdrew its text meanwhile
    // Empty text does not end the search: the images are tried next, and without any the
    // pasteboard counts as empty.
    if (!text->empty()) return MirrorClipboardValue::text(*text);
  }

  if (lists(types, Pasteboard::pngType)) {
    try {
      return MirrorClipboardValue::png(pasteboard_->data(Pasteboard::pngType, maxImageInputBytes));
    } catch (const PasteboardError& error) {
      // Too large is final, but any other failure falls through to the other image types. If none
      // is listed, the check near the end answers denied.
      if (error.kind() == PasteboardFailure::tooLarge) throw MirrorClipboardRejection::tooLarge();
    }
  }

  std::vector<std::string> images;
  std::copy_if(types.begin(), types.end(), std::back_inserter(images),
               [](const std::string& type) { return type != Pasteboard::pngType && isImageType(type); });
  // The first type whose bytes can be read decides the result. Only a failed read moves on to the
  // next; a rejection from reencodeImage() ends read().
  for (const auto& type : images) {
    Bytes data;
    try {
      data = pasteboard_->data(type, maxImageInputBytes);
    } catch (const PasteboardError& error) {
      if (error.kind() == PasteboardFailure::tooLarge) throw MirrorClipboardRejection::tooLarge();
      continue;
    }
    return MirrorClipboardValue::png(reencodeImage(data));
  }
  // Images were listed but none could be read, which is a refusal and not an empty pasteboard.
  if (!images.empty()) throw MirrorClipboardRejection::denied();
  if (lists(types, Pasteboard::pngType)) throw MirrorClipboardRejection::denied();
  return std::nullopt;
}

Bytes SystemHostClipboard::reencodeImage(ByteView data) {
  if (data.size() > maxImageInputBytes) throw MirrorClipboardRejection::tooLarge();
  // The reading stops at a header whose size is over the limit; only a
  // picture within it is decoded.
  const auto reading = platform::PasteboardImage::read(data, MirrorClipboardValue::maxPixels);
  if (!reading.size) throw MirrorClipboardRejection::denied();
  // Comes before the picture check, because a picture over the limit is not decoded either and
  // would otherwise be reported as denied.
  clipboardImageFits(reading.size->width, reading.size->height);
  if (!reading.picture) throw MirrorClipboardRejection::denied();
  auto png = reading.picture->encodePNG();
  if (!png) throw MirrorClipboardRejection::denied();
  if (png->size() > maxBytes(MirrorClipboardFormat::png)) throw MirrorClipboardRejection::tooLarge();
  return std::move(*png);
}

MirrorClipboardContent SystemHostClipboard::write(const MirrorClipboardValue& value,
                                                  std::int64_t expectedChangeCount,
                                                  const std::function<bool()>& isCurrent) const {
  platform::PasteboardItem item;
  const bool set = std::visit(
      [&](const auto& content) {
        using Case = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Case, MirrorClipboardValue::Text>) {
          return item.setString(content.text, Pasteboard::textType);
        } else {
          return item.setData(Pasteboard::pngType, content.data);
        }
      },
      value.value);
  if (!set || !pasteboard_) return MirrorClipboardContent::writeFailed();
  // Asked as late as possible, since the session may have ended the operation while the item was
  // being built. For session jobs this call blocks on the session's queue.
  if (!isCurrent()) return MirrorClipboardContent::denied();
  try {
    // Asks the pasteboard directly and not through this class's changeCount(), which turns a
    // failure into 0. A failure here is caught below as writeFailed and cannot match an expected
    // 0.
    if (pasteboard_->changeCount() != expectedChangeCount) return MirrorClipboardContent::changed();
    // Another client taking the selection in between shows as a change; the
    // write step then takes it and offers the item at once.
    const std::int64_t prepared = pasteboard_->prepareForNewContents();
    // If preparing returned 8 and the count is now 9, someone else took the pasteboard in between,
    // and their contents are left alone.
    if (prepared != pasteboard_->changeCount()) return MirrorClipboardContent::changed();
    return writeItem_(*pasteboard_, item) ? MirrorClipboardContent::written()
                                          : MirrorClipboardContent::writeFailed();
  } catch (const PasteboardError& error) {
    hostClipboardLog().warning(std::string("a clipboard write failed: ") + error.what());
    return MirrorClipboardContent::writeFailed();
  }
}

}  // namespace velmoria
