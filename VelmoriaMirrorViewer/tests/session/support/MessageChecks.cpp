/*
 * Turns wire messages into short words so that tests can compare and count them as plain strings,
 * and builds a sample display list. The naming is done in one place, kindOf, and the other two
 * helpers go through it, so changing a word there also changes what tests compare against.
 */
#include "VelmoriaMirrorViewer/tests/session/support/MessageChecks.h"

#include <algorithm>

#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria::sessiontest {

std::string kindOf(const MirrorMessage& message) {
  return std::visit(
      Overloaded{
          [](const MirrorMessage::Video&) -> std::string { return "video"; },
          [](const MirrorMessage::Volume& volume) -> std::string {
            // Indexed by the position of the alternative in the variant, so the words must keep
            // the order of the volume message's alternatives: index 4 gives "subscribe". An
            // alternative without a word here would read past the end of the table.
            static const char* names[] = {"volumeSupport", "volumeRequest", "volumeResult", "volumeState",
                                          "subscribe"};
            return names[volume.message.value.index()];
          },
          [](const MirrorMessage::FrameAck& ack) -> std::string {
            // Clipboard messages travel inside acknowledgements; one that carries such a message
            // is not counted as an "ack".
            return ack.clipboard ? "clipboard" : "ack";
          },
          [](const MirrorMessage::Input&) -> std::string { return "input"; },
          [](const MirrorMessage::Introduction&) -> std::string { return "introduction"; },
          [](const MirrorMessage::Pairing& pairing) -> std::string {
            // Depends on the order of the pairing message's alternatives, as the volume table does
            // on its own.
            static const char* names[] = {"offer", "accept", "addresses", "stored", "form", "busy", "unpair"};
            return names[pairing.message.value.index()];
          },
          [](const MirrorMessage::Displays&) -> std::string { return "displays"; },
          [](const MirrorMessage::Control&) -> std::string { return "control"; },
          [](const MirrorMessage::KeyFrameRequest&) -> std::string { return "keyFrameRequest"; },
          [](const MirrorMessage::TakeControl&) -> std::string { return "takeControl"; },
      },
      message.value);
}

std::vector<std::string> kindsOf(const std::vector<MirrorMessage>& messages) {
  std::vector<std::string> kinds;
  for (const auto& message : messages) kinds.push_back(kindOf(message));
  return kinds;
}

std::size_t countOf(const std::vector<MirrorMessage>& messages, const std::string& kind) {
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(),
                    [&](const MirrorMessage& message) { return kindOf(message) == kind; }));
}

MirrorDisplayList twoDisplays() {
  MirrorDisplayList list;
  // Has to match an id in the list below; 7 is the left display, and the right one starts at 1920,
  // where the left one ends.
  list.current = 7;
  list.displays = {{7, 0, 0, 1920, 1080, true, false, "Left"},
                   {9, 1920, 0, 1280, 1024, false, false, "Right"}};
  list.canShowAll = true;
  return list;
}

}  // namespace velmoria::sessiontest
