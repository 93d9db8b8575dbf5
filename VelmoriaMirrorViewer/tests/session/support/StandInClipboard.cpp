/*
 * Answers clipboard messages as a host would, one reply for one message. A push is gathered in
 * receiver_ until it yields a value; a pull loads serving_, from which later chunks are read by
 * offset. The setters and handle share the value and the answer switch under the mutex.
 */
#include "VelmoriaMirrorViewer/tests/session/support/StandInClipboard.h"

#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"

namespace velmoria::sessiontest {

void StandInClipboard::serve(std::optional<MirrorClipboardValue> value) {
  std::lock_guard lock(mutex_);
  value_ = std::move(value);
}

void StandInClipboard::setAnswers(bool answers) {
  std::lock_guard lock(mutex_);
  answers_ = answers;
}

void StandInClipboard::handle(const MirrorClipboardMessage& message, const Reply& reply) {
  received.add(message);
  std::optional<MirrorClipboardValue> value;
  {
    // Copies the value and releases the lock before replying, so the reply callback runs without
    // it.
    std::lock_guard lock(mutex_);
    if (!answers_) return;
    value = value_;
  }
  const auto serveChunk = [&](std::uint32_t id, std::uint32_t offset) {
    // An offset for which the transfer has no chunk is answered with a denial.
    auto chunk = serving_.chunk(offset);
    reply(MirrorClipboardMessage::content(
        id, chunk ? MirrorClipboardContent::chunk(std::move(*chunk)) : MirrorClipboardContent::denied()));
  };

  if (const auto* put = std::get_if<MirrorClipboardMessage::Put>(&message.value)) {
    // Offset 0 begins a new push, so whatever an unfinished one left behind is dropped.
    if (put->chunk.offset == 0) receiver_ = {};
    try {
      // Yields a value only when the push is complete; until then the reply asks for the data from
      // the end of this chunk.
      if (auto done = receiver_.receive(put->chunk)) {
        written.add(*done);
        reply(MirrorClipboardMessage::content(put->id, MirrorClipboardContent::written()));
      } else {
        reply(MirrorClipboardMessage::next(put->id, put->chunk.end()));
      }
    } catch (const MirrorClipboardRejection&) {
      reply(MirrorClipboardMessage::content(put->id, MirrorClipboardContent::denied()));
    }
  } else if (const auto* request = std::get_if<MirrorClipboardMessage::Request>(&message.value)) {
    if (!value) return reply(MirrorClipboardMessage::content(request->id, MirrorClipboardContent::empty()));
    auto [format, bytes] = value->encoded();
    // Later chunks come from this encoded copy, so calling serve during a pull does not mix two
    // values.
    serving_ = MirrorClipboardTransfer{format, std::move(bytes)};
    serveChunk(request->id, 0);
  } else if (const auto* next = std::get_if<MirrorClipboardMessage::Next>(&message.value)) {
    serveChunk(next->id, next->offset);
  }
}

}  // namespace velmoria::sessiontest
