// Feeds arbitrary bytes to the frame splitter: whole, in two pieces and byte
// by byte, which must all agree; then writes every message read and reads it
// back, which must give the same message again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "VelmoriaMirror/Wire/MirrorFrameLimits.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"

namespace {

using velmoria::Bytes;
using velmoria::ByteView;
using velmoria::MirrorFrameLimits;
using velmoria::MirrorMessage;
using velmoria::MirrorWire;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "MirrorWireFuzz: %s\n", what);
  std::abort();
}

// What a receiver ends up with after feeding the pieces in order until the
// first throw: the messages of the calls that returned, whether a call threw,
// and the bytes not yet consumed (the buffer and whatever was never fed).
struct Outcome {
  std::vector<MirrorMessage> messages;
  bool threw = false;
  Bytes leftover;
};

Outcome feed(ByteView input, const std::vector<std::size_t>& cuts) {
  Outcome outcome;
  Bytes buffer;
  std::size_t fed = 0;
  for (std::size_t index = 0; index <= cuts.size(); ++index) {
    const std::size_t end = index < cuts.size() ? cuts[index] : input.size();
    buffer.insert(buffer.end(), input.begin() + static_cast<std::ptrdiff_t>(fed),
                  input.begin() + static_cast<std::ptrdiff_t>(end));
    fed = end;
    try {
      for (MirrorMessage& message : MirrorWire::messages(buffer))
        outcome.messages.push_back(std::move(message));
    } catch (const MirrorWire::Malformed&) {
      outcome.threw = true;
      break;
    }
  }
  outcome.leftover = buffer;
  outcome.leftover.insert(outcome.leftover.end(), input.begin() + static_cast<std::ptrdiff_t>(fed),
                          input.end());
  return outcome;
}

// Messages compare by their frames: floating-point fields may hold NaN,
// which never equals itself.
bool sameFrames(const std::vector<MirrorMessage>& a, const std::vector<MirrorMessage>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t index = 0; index < a.size(); ++index) {
    if (MirrorWire::encode(a[index]) != MirrorWire::encode(b[index])) return false;
  }
  return true;
}

void checkSameOutcome(const Outcome& whole, const Outcome& pieces, const char* how) {
  if (whole.threw != pieces.threw) fail(how);
  if (whole.leftover != pieces.leftover) fail(how);
  // A throw loses the messages of its call, so only whole runs compare.
  if (!whole.threw && !sameFrames(whole.messages, pieces.messages)) fail(how);
}

// Every message the reader gives is one the writers give back unchanged.
void checkRoundTrip(const MirrorMessage& message) {
  Bytes frame = MirrorWire::encode(message);
  if (frame.size() < 5) fail("frame without a type byte");
  const std::size_t length = frame.size() - 4;
  if (length > MirrorFrameLimits::maxLength(frame[4])) {
    // Text read with replacement characters can outgrow its frame; nothing
    // sends a received input event on.
    if (std::holds_alternative<MirrorMessage::Input>(message.value)) return;
    fail("a received message does not fit its frame when written again");
  }
  const Bytes written = frame;
  std::vector<MirrorMessage> again;
  try {
    again = MirrorWire::messages(frame);
  } catch (const MirrorWire::Malformed&) {
    fail("a received message, written again, is malformed");
  }
  if (!frame.empty()) fail("a written frame is not consumed whole");
  if (again.size() != 1) fail("a received message, written again, is not read as one message");
  if (std::holds_alternative<MirrorMessage::Input>(message.value)) {
    if (MirrorWire::encode(again[0]) != written) fail("an input event changed on its way back");
  } else if (!(again[0] == message)) {
    fail("a message changed on its way back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);

  const Outcome whole = feed(input, {});
  for (const MirrorMessage& message : whole.messages) checkRoundTrip(message);

  // Two pieces, cut at a point the data picks.
  const std::size_t cut =
      size == 0 ? 0 : (static_cast<std::size_t>(data[0]) * 257 + data[size - 1] + size) % (size + 1);
  const Outcome halves = feed(input, {cut});
  checkSameOutcome(whole, halves, "two pieces disagree with the whole");
  for (const MirrorMessage& message : halves.messages) checkRoundTrip(message);

  // One byte at a time: limits must be judged the same way at every step.
  if (size <= 1 << 16) {
    std::vector<std::size_t> cuts;
    for (std::size_t index = 1; index < size; ++index) cuts.push_back(index);
    checkSameOutcome(whole, feed(input, cuts), "byte-by-byte feeding disagrees with the whole");
  }
  return 0;
}
