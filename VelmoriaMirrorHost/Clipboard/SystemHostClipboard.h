#pragma once

#include <functional>
#include <memory>
#include <string>

#include "VelmoriaMirrorHost/Clipboard/MirrorHostClipboard.h"
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardItem.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The host's access to the system pasteboard, a copyable value. It works
// through the pasteboard the application opened once (HostServices), which
// goes on serving what was written after the call returns; nothing else is
// kept between calls. Text is read from the best text target the owner
// offers (UTF8_STRING, text/plain;charset=utf-8, STRING, TEXT, text/plain)
// and written as "UTF8_STRING" (which the pasteboard also serves as the
// older text targets), PNG as "image/png"; other image types are
// re-encoded to PNG (those PasteboardImage reads), tried in the owner's order.
class SystemHostClipboard final : public MirrorHostClipboard {
 public:
  // The step that puts a prepared item on the pasteboard; true when written.
  using WriteItem = std::function<bool(platform::Pasteboard&, const platform::PasteboardItem&)>;

  // Inputs to reencodeImage() larger than this are refused (64 MiB).
  static constexpr std::size_t maxImageInputBytes = 67'108'864;

  // `pasteboard` none: nothing can be read and every write fails.
  SystemHostClipboard(std::shared_ptr<platform::Pasteboard> pasteboard, WriteItem writeItem);

  // `pasteboard` with the standard write step.
  static SystemHostClipboard general(std::shared_ptr<platform::Pasteboard> pasteboard);

  // The standard write step: writeObjects with the one item.
  static bool standardWriteItem(platform::Pasteboard& pasteboard, const platform::PasteboardItem& item);

  // An image file (PNG, JPEG, WebP, BMP, GIF or TIFF) as a PNG within the
  // clipboard limits. Throws MirrorClipboardRejection: tooLarge for more than
  // 64 MiB of input, more than MirrorClipboardValue::maxPixels pixels (told
  // by the header, before any decoding) or a PNG over 1,048,576 bytes;
  // denied when the image cannot be read, decoded or encoded.
  static Bytes reencodeImage(ByteView data);

  const std::string& name() const override { return name_; }
  const WriteItem& writeItem() const { return writeItem_; }

  // 0 when the pasteboard cannot be reached.
  std::int64_t changeCount() const override;
  std::optional<MirrorClipboardValue> read() const override;
  MirrorClipboardContent write(const MirrorClipboardValue& value, std::int64_t expectedChangeCount,
                               const std::function<bool()>& isCurrent) const override;

 private:
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::string name_;
  WriteItem writeItem_;
};

}  // namespace velmoria
