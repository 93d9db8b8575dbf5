#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "VelmoriaMirror/Clipboard/MirrorClipboardContent.h"

namespace velmoria {

// Why a clipboard value or chunk is refused; thrown by the clipboard transfer
// and the PNG checker, and answered to the peer as the content case of the
// same name.
class MirrorClipboardRejection : public std::exception {
 public:
  enum class Kind : std::uint8_t { tooLarge, denied };

  explicit MirrorClipboardRejection(Kind kind) noexcept : kind_(kind) {}
  static MirrorClipboardRejection tooLarge() noexcept { return MirrorClipboardRejection(Kind::tooLarge); }
  static MirrorClipboardRejection denied() noexcept { return MirrorClipboardRejection(Kind::denied); }

  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override {
    return kind_ == Kind::tooLarge ? "clipboard value too large" : "clipboard value denied";
  }

  bool operator==(const MirrorClipboardRejection& other) const noexcept { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

// The content case of the same name: tooLarge gives tooLarge, denied gives denied.
inline MirrorClipboardContent clipboardContent(const MirrorClipboardRejection& rejection) {
  return rejection.kind() == MirrorClipboardRejection::Kind::tooLarge ? MirrorClipboardContent::tooLarge()
                                                                      : MirrorClipboardContent::denied();
}

}  // namespace velmoria

template <>
struct std::hash<velmoria::MirrorClipboardRejection> {
  std::size_t operator()(const velmoria::MirrorClipboardRejection& rejection) const noexcept {
    return static_cast<std::size_t>(rejection.kind());
  }
};
