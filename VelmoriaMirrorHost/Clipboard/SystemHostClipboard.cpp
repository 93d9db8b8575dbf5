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

namespace velmoria {

namespace {

using platform::Pasteboard;
using platform::PasteboardFailure;

bool lists(const std::vector<std::string>& types, const std::string& type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isImageType(const std::string& type) {
  if (type.size() <= 6) return false;
  std::string prefix = type.substr(0, 6);
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return prefix == "image/";
}

// A read larger than any input the host accepts is refused as too large
// without being held in memory.
[[noreturn]] void rejectRead(PasteboardFailure failure) {
  if (failure == PasteboardFailure::tooLarge) throw MirrorClipboardRejection::tooLarge();
  throw MirrorClipboardRejection::denied();
}

}  // namespace

SystemHostClipboard::SystemHostClipboard(std::string name, WriteItem writeItem)
    : name_(std::move(name)), writeItem_(std::move(writeItem)) {}

SystemHostClipboard SystemHostClipboard::general() {
  return SystemHostClipboard(Pasteboard::generalName, &SystemHostClipboard::standardWriteItem);
}

bool SystemHostClipboard::standardWriteItem(Pasteboard& pasteboard, const platform::PasteboardItem& item) {
  return pasteboard.writeObjects({item});
}

std::int64_t SystemHostClipboard::changeCount() const {
  const auto pasteboard = Pasteboard::named(name_);
  return pasteboard ? pasteboard->changeCount() : 0;
}

std::optional<MirrorClipboardValue> SystemHostClipboard::read() const {
  const auto pasteboard = Pasteboard::named(name_);
  if (!pasteboard) throw MirrorClipboardRejection::denied();

  // Nobody owning the selection is an empty pasteboard; an owner that does
  // not say what it holds is one that refuses.
  PasteboardFailure failure = PasteboardFailure::noOwner;
  const std::vector<std::string> types = pasteboard->types(&failure);
  if (types.empty() && failure != PasteboardFailure::noOwner) throw MirrorClipboardRejection::denied();

  if (lists(types, Pasteboard::textType)) {
    failure = PasteboardFailure::refused;
    const auto text = pasteboard->string(&failure);
    if (!text) rejectRead(failure);
    if (!text->empty()) return MirrorClipboardValue::text(*text);
  }

  if (lists(types, Pasteboard::pngType)) {
    failure = PasteboardFailure::refused;
    if (auto png = pasteboard->data(Pasteboard::pngType, &failure, maxImageInputBytes)) {
      return MirrorClipboardValue::png(std::move(*png));
    }
    if (failure == PasteboardFailure::tooLarge) throw MirrorClipboardRejection::tooLarge();
  }

  std::vector<std::string> images;
  std::copy_if(types.begin(), types.end(), std::back_inserter(images),
               [](const std::string& type) { return type != Pasteboard::pngType && isImageType(type); });
  for (const auto& type : images) {
    failure = PasteboardFailure::refused;
    if (auto data = pasteboard->data(type, &failure, maxImageInputBytes)) {
      return MirrorClipboardValue::png(reencodeImage(*data));
    }
    if (failure == PasteboardFailure::tooLarge) throw MirrorClipboardRejection::tooLarge();
  }
  if (!images.empty()) throw MirrorClipboardRejection::denied();
  if (lists(types, Pasteboard::pngType)) throw MirrorClipboardRejection::denied();
  return std::nullopt;
}

Bytes SystemHostClipboard::reencodeImage(ByteView data) {
  if (data.size() > maxImageInputBytes) throw MirrorClipboardRejection::tooLarge();
  const auto size = platform::PasteboardImage::probe(data);
  if (!size) throw MirrorClipboardRejection::denied();
  clipboardImageFits(size->width, size->height);
  const auto image = platform::PasteboardImage::decode(data, MirrorClipboardValue::maxPixels);
  if (!image) throw MirrorClipboardRejection::denied();
  auto png = image->encodePNG();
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
  if (!set) return MirrorClipboardContent::writeFailed();

  const auto pasteboard = Pasteboard::named(name_);
  if (!pasteboard) return MirrorClipboardContent::writeFailed();
  if (!isCurrent()) return MirrorClipboardContent::denied();
  if (pasteboard->changeCount() != expectedChangeCount) return MirrorClipboardContent::changed();

  // Another client taking the selection right after us shows as a second change.
  const std::int64_t prepared = pasteboard->prepareForNewContents();
  if (prepared != pasteboard->changeCount()) return MirrorClipboardContent::changed();

  return writeItem_(*pasteboard, item) ? MirrorClipboardContent::written()
                                       : MirrorClipboardContent::writeFailed();
}

}  // namespace velmoria
