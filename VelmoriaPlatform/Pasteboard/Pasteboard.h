#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Pasteboard/PasteboardFailure.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardItem.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

class PasteboardWorker;

// One X selection ("CLIPBOARD") seen as a pasteboard: its types and data,
// a change count, and contents of our own that stay offered until another
// client takes the selection. A thread of its own holds the X connection,
// answers other clients' requests (large data in INCR pieces) and counts
// every change of owner. Every call blocks its caller, at most about the
// timeout for each answer awaited from another client; calls from several
// threads are served one after another.
class Pasteboard {
 public:
  static constexpr const char* generalName = "CLIPBOARD";
  static constexpr const char* textType = "UTF8_STRING";
  static constexpr const char* pngType = "image/png";
  // The most a read accepts unless told otherwise (64 MiB).
  static constexpr std::size_t defaultMaxBytes = 64u << 20;

  // The process-wide pasteboard for `name` on $DISPLAY: made on first use
  // and kept until the process ends (so that what it offers outlives its
  // callers), made again when its X connection broke. None when no X server
  // answers.
  static std::shared_ptr<Pasteboard> named(const std::string& name, PasteboardFailure* failure = nullptr);

  // A pasteboard of its own on `display` (empty: $DISPLAY), a separate X
  // client. None when no X server answers there.
  static std::shared_ptr<Pasteboard> open(const std::string& display, const std::string& name,
                                          std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                                          PasteboardFailure* failure = nullptr);

  ~Pasteboard();
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  const std::string& name() const { return name_; }

  // False once the X connection broke; every call then fails with noDisplay.
  bool connected() const;

  // The number of owner changes seen since this pasteboard was opened, our
  // own included. Synchronised with the server first, so a change another
  // client made before this call is counted.
  std::int64_t changeCount();

  // The owner's types in its order, without the ones every owner answers
  // ("TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"). Empty when nobody
  // owns the selection or the owner does not answer.
  std::vector<std::string> types(PasteboardFailure* failure = nullptr);

  // The owner's data for `type`; none when nobody owns the selection, the
  // owner refuses or does not answer, or the data exceeds `maxBytes`.
  std::optional<Bytes> data(const std::string& type, PasteboardFailure* failure = nullptr,
                            std::size_t maxBytes = defaultMaxBytes);

  // The text of "UTF8_STRING", as data() gives it.
  std::optional<std::string> string(PasteboardFailure* failure = nullptr);

  // Takes the selection with nothing offered yet and returns the change
  // count after it. writeObjects() then fills it, unless another client took
  // the selection in between.
  std::int64_t prepareForNewContents();

  // Offers the first item's representations for as long as we keep the
  // selection taken by the last prepareForNewContents(). False (nothing
  // offered) when the selection was lost since, or `items` is empty.
  bool writeObjects(const std::vector<PasteboardItem>& items);

 private:
  Pasteboard(std::string name, std::unique_ptr<PasteboardWorker> worker);

  std::string name_;
  std::unique_ptr<PasteboardWorker> worker_;
};

}  // namespace velmoria::platform
