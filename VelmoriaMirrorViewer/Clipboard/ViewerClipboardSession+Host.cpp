// The host's clipboard messages.

#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria {

namespace {

using Error = MirrorViewerClipboardError;
using Outcome = ViewerClipboardSession::Outcome;

}  // namespace

// May be called off the queue, as the work is only posted there. The weak pointer keeps a waiting
// message from prolonging the session's life, and closed_ is read when the message runs, so one
// queued before closing is dropped.
void ViewerClipboardSession::handle(MirrorClipboardMessage message) {
  queue_->async([weak = weak_from_this(), message = std::move(message)] {
    auto self = weak.lock();
    if (self && !self->closed_) self->handleMessage(message);
  });
}

void ViewerClipboardSession::handleMessage(const MirrorClipboardMessage& message) {
  std::visit(Overloaded{
                 [this](const MirrorClipboardMessage::Capability& capability) {
                   handleCapability(capability.allowsInput);
                 },
                 [this](const MirrorClipboardMessage::Content& content) {
                   handleContent(content.id, content.result);
                 },
                 [this](const MirrorClipboardMessage::Next& next) { handleNext(next); },
                 // Only the viewer opens transfers.
                 [](const MirrorClipboardMessage::Put&) {},
                 [](const MirrorClipboardMessage::Request&) {},
             },
             message.value);
}

// The capability follows the host's latest word: it loses trust to post
// input and regains it while the connection stays up, and says so each time.
// A withdrawal before any offer is not a change.
void ViewerClipboardSession::handleCapability(bool allowsInput) {
  if (allowsInput) {
    // Only transitions are reported: offers of true, true, false, false call back twice, once with
    // available and once with revoked.
    if (hostCapability_ == HostCapability::available) return;
    hostCapability_ = HostCapability::available;
    if (capabilityChanged_) capabilityChanged_(HostCapability::available);
    return;
  }
  if (hostCapability_ != HostCapability::available) return;
  // Stored before the callback and the abort, so code they run already sees the capability as
  // revoked.
  hostCapability_ = HostCapability::revoked;
  if (capabilityChanged_) capabilityChanged_(HostCapability::revoked);
  abort(Error::unavailable);
}

void ViewerClipboardSession::handleContent(std::uint32_t id, const MirrorClipboardContent& result) {
  // An answer bearing another id, such as a late one to a transfer that has ended, must not touch
  // the current one.
  if (!operation_ || operation_->id != id) return;
  // The revision is the one the transfer holds; once it is no longer current, even a good answer
  // ends in unavailable.
  if (!isCurrent(operation_->revision)) return abort(Error::unavailable);
  const bool pushing = std::holds_alternative<Uploading>(operation_->progress);
  std::visit(
      Overloaded{
          [this, pushing](const MirrorClipboardContent::Chunk& chunk) {
            // The host sends chunks only for a pull.
            if (pushing) return abort(Error::denied);
            // Reached only when not pushing, which handleChunk relies on: its std::get throws
            // unless the progress is Downloading.
            handleChunk(chunk.chunk);
          },
          [this](const MirrorClipboardContent::Empty&) { finish(Outcome::failure(Error::empty)); },
          [this](const MirrorClipboardContent::TooLarge&) { finish(Outcome::failure(Error::tooLarge)); },
          [this](const MirrorClipboardContent::Denied&) { finish(Outcome::failure(Error::denied)); },
          [this](const MirrorClipboardContent::Changed&) { finish(Outcome::failure(Error::changed)); },
          [this](const MirrorClipboardContent::WriteFailed&) {
            finish(Outcome::failure(Error::writeFailed));
          },
          [this, pushing](const MirrorClipboardContent::Written&) {
            // Written means done only once the last chunk has gone out.
            const bool complete =
                pushing && !std::get<Uploading>(operation_->progress).nextOffset.has_value();
            // A Written during a pull, or while a push still has an offset to send, does not fit
            // the transfer and fails it.
            if (!complete) return abort(Error::denied);
            // A push has no value to hand back, so its success carries nullopt, unlike a pull's.
            finish(Outcome::success(std::nullopt));
          },
      },
      result.value);
}

void ViewerClipboardSession::handleChunk(const MirrorClipboardChunk& chunk) {
  auto& receiver = std::get<Downloading>(operation_->progress).receiver;
  std::optional<MirrorClipboardValue> value;
  try {
    // Yields a value only once the transfer is complete; until then it is empty and the next piece
    // is requested. A refused chunk throws and ends the pull.
    value = receiver.receive(chunk);
  } catch (const MirrorClipboardRejection& rejection) {
    return abort(rejection.kind() == MirrorClipboardRejection::Kind::tooLarge ? Error::tooLarge
                                                                              : Error::denied);
  }
  // Each chunk is acknowledged by asking for the offset where it ended: after one ending at 4096,
  // the request is for 4096.
  if (!value) return sendArmed(operation_->id, MirrorClipboardMessage::next(operation_->id, chunk.end()));
  // Checked again after the receiver has done its work, so a value is not delivered if the
  // revision stopped being current meanwhile.
  if (!isCurrent(operation_->revision)) return abort(Error::unavailable);
  finish(Outcome::success(std::move(value)));
}

void ViewerClipboardSession::handleNext(const MirrorClipboardMessage::Next& next) {
  if (!operation_ || operation_->id != next.id) return;
  const auto* uploading = std::get_if<Uploading>(&operation_->progress);
  // Only the expected offset moves a push on. With nextOffset at 4096, a repeated request for 0 is
  // ignored; after the last chunk nextOffset is empty and equals no offset, so nothing more is
  // sent.
  if (!uploading || uploading->nextOffset != next.offset) return;
  sendChunk(next.offset);
}

}  // namespace velmoria
