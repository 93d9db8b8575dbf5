#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Pasteboard/PasteboardError.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardItem.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

class PasteboardWorker;

// One X selection ("CLIPBOARD") seen as a pasteboard: its types and data,
// a change count, and contents of our own that stay offered until another
// client takes the selection. A thread of its own holds the X connection,
// answers other clients' requests (large data in INCR pieces, MULTIPLE, and
// our text also as STRING, TEXT and text/plain) and counts every change of
// owner, except a clipboard manager taking over the contents we offered:
// that changes nothing a reader would see.
//
// Its owner opens it once and keeps it for as long as what it offers must
// stay available. Every call blocks its caller, at most about the timeout
// for each answer awaited from another client; calls from several threads
// are served one after another. Calls that cannot be served throw
// PasteboardError.
class Pasteboard {
 public:
  static constexpr const char* generalName = "CLIPBOARD";
  static constexpr const char* textType = "UTF8_STRING";
  static constexpr const char* pngType = "image/png";
  // The most a read accepts unless told otherwise (64 MiB).
  static constexpr std::size_t defaultMaxBytes = 64u << 20;

  // A pasteboard on `display` (empty: $DISPLAY), a separate X client.
  // Throws PasteboardError (noDisplay) when no X server answers there.
  static std::shared_ptr<Pasteboard> open(
      const std::string& display, const std::string& name,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  // Runs close().
  ~Pasteboard();
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  const std::string& name() const { return name_; }

  // Stops serving and joins the thread; what we offered is gone for other
  // clients. Later calls throw noDisplay. Safe to call twice.
  void close();

  // False once the X connection broke or the pasteboard was closed.
  bool connected() const;

  // The number of owner changes seen since this pasteboard was opened, our
  // own included. Synchronised with the server first, so a change another
  // client made before this call is counted.
  std::int64_t changeCount();

  // The owner's types in its order, without the ones every owner answers
  // ("TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"). Empty when nobody
  // owns the selection. Throws when the owner does not answer.
  std::vector<std::string> types();

  // The owner's data for `type`. Throws noOwner, refused, timedOut, or
  // tooLarge when the data exceeds `maxBytes`.
  Bytes data(const std::string& type, std::size_t maxBytes = defaultMaxBytes);

  // The owner's text as UTF-8, from the best text target it offers
  // (PasteboardText::readOrder; STRING decoded as Latin-1). None when it
  // offers no text target or nobody owns the selection; throws when it
  // offers one but does not hand it out.
  std::optional<std::string> string(std::size_t maxBytes = defaultMaxBytes);

  // Begins new contents: the change count now. The next writeObjects() takes
  // the selection and offers its item in one step, so that no other client
  // ever finds the selection ours and empty; it fails when the count moved
  // in between.
  std::int64_t prepareForNewContents();

  // Takes the selection and offers the first item's representations for as
  // long as we keep it. False (nothing offered) when `items` is empty, the
  // pasteboard changed since prepareForNewContents(), or the selection could
  // not be taken.
  bool writeObjects(const std::vector<PasteboardItem>& items);

 private:
  Pasteboard(std::string name, std::unique_ptr<PasteboardWorker> worker);
  // The worker of an open pasteboard; throws noDisplay once closed.
  std::shared_ptr<PasteboardWorker> worker() const;

  std::string name_;
  mutable std::mutex mutex_;                  // guards worker_ and prepared_
  std::shared_ptr<PasteboardWorker> worker_;  // none once closed
  std::optional<std::int64_t> prepared_;
};

}  // namespace velmoria::platform
