// Type 1: key-frame byte, parameter-set count (2 bytes), each set behind a
// 4-byte length, then the sample (the rest).
#include <algorithm>
#include <limits>

#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria::wire {

void writeVideo(ByteWriter& body, const MirrorVideoFrame& frame) {
  if (frame.parameterSets.size() > std::numeric_limits<std::uint16_t>::max()) {
    stopProcess("more than 65,535 parameter sets");
  }
  body.u8(typeVideo);
  body.boolean(frame.isKeyFrame);
  body.u16(static_cast<std::uint16_t>(frame.parameterSets.size()));
  for (const Bytes& set : frame.parameterSets) {
    if (set.size() > std::numeric_limits<std::uint32_t>::max())
      stopProcess("parameter set longer than 4 GiB");
    body.u32(static_cast<std::uint32_t>(set.size()));
    body.bytes(set);
  }
  body.bytes(frame.sample);
}

MirrorMessage readVideo(ByteView payload) {
  ByteReader reader(payload);
  MirrorVideoFrame frame;
  frame.isKeyFrame = reader.u8() == 1;  // any other byte: not a key frame
  const std::uint16_t count = reader.u16();
  frame.parameterSets.reserve(std::min<std::size_t>(count, reader.remaining() / 4));
  for (std::uint16_t index = 0; index < count; ++index) {
    const std::uint32_t length = reader.u32();
    frame.parameterSets.push_back(reader.takeBytes(length));
  }
  frame.sample = reader.takeBytes(reader.remaining());
  return MirrorMessage::video(std::move(frame));
}

}  // namespace velmoria::wire
