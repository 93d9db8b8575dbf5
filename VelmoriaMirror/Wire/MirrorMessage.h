#pragma once

#include <optional>
#include <variant>

#include "VelmoriaMirror/Clipboard/MirrorClipboardMessage.h"
#include "VelmoriaMirror/Device/MirrorIntroduction.h"
#include "VelmoriaMirror/Device/MirrorPairingMessage.h"
#include "VelmoriaMirror/Display/MirrorDisplayList.h"
#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirror/Volume/MirrorVolumeMessage.h"
#include "VelmoriaMirror/Wire/MirrorVideoFrame.h"

namespace velmoria {

// Every message host and viewer exchange; each travels as one frame.
struct MirrorMessage {
  struct Video {
    MirrorVideoFrame frame;
    bool operator==(const Video&) const = default;
  };
  struct Volume {
    MirrorVolumeMessage message;
    bool operator==(const Volume&) const = default;
  };
  // Without a clipboard message the viewer acknowledges one video frame;
  // with one it only carries that message, in either direction.
  struct FrameAck {
    std::optional<MirrorClipboardMessage> clipboard;
    bool operator==(const FrameAck&) const = default;
  };
  struct Input {
    MirrorInputEvent event;
    bool operator==(const Input&) const = default;
  };
  struct Introduction {
    MirrorIntroduction introduction;
    bool operator==(const Introduction&) const = default;
  };
  struct Pairing {
    MirrorPairingMessage message;
    bool operator==(const Pairing&) const = default;
  };
  struct Displays {
    MirrorDisplayList list;
    bool operator==(const Displays&) const = default;
  };
  // The host tells a viewer whether it now holds control.
  struct Control {
    bool controls = false;
    bool operator==(const Control&) const = default;
  };
  struct KeyFrameRequest {
    bool operator==(const KeyFrameRequest&) const = default;
  };
  struct TakeControl {
    bool operator==(const TakeControl&) const = default;
  };

  using Case = std::variant<Video, Volume, FrameAck, Input, Introduction, Pairing, Displays, Control,
                            KeyFrameRequest, TakeControl>;
  Case value;

  static MirrorMessage video(MirrorVideoFrame frame) { return {Video{std::move(frame)}}; }
  static MirrorMessage volume(MirrorVolumeMessage message) { return {Volume{std::move(message)}}; }
  static MirrorMessage frameAck() { return {FrameAck{}}; }
  static MirrorMessage clipboard(MirrorClipboardMessage message) { return {FrameAck{std::move(message)}}; }
  static MirrorMessage input(MirrorInputEvent event) { return {Input{std::move(event)}}; }
  static MirrorMessage introduction(MirrorIntroduction introduction) {
    return {Introduction{std::move(introduction)}};
  }
  static MirrorMessage pairing(MirrorPairingMessage message) { return {Pairing{std::move(message)}}; }
  static MirrorMessage displays(MirrorDisplayList list) { return {Displays{std::move(list)}}; }
  static MirrorMessage control(bool controls) { return {Control{controls}}; }
  static MirrorMessage keyFrameRequest() { return {KeyFrameRequest{}}; }
  static MirrorMessage takeControl() { return {TakeControl{}}; }

  // The clipboard message a frameAck carries; none for every other message
  // and for a plain acknowledgement.
  std::optional<MirrorClipboardMessage> clipboardMessage() const {
    if (const auto* ack = std::get_if<FrameAck>(&value)) return ack->clipboard;
    return std::nullopt;
  }

  bool operator==(const MirrorMessage&) const = default;
};

}  // namespace velmoria
