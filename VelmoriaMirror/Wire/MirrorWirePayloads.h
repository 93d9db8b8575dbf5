#pragma once

// Internal to the framing: the payload writer and reader of each message
// family. Writers append the type byte and the payload; readers take the
// payload after the type byte and give the message, or none when the frame
// is to be dropped, and throw MirrorWire::Malformed for a broken payload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaMirror/Wire/ByteReader.h"
#include "VelmoriaMirror/Wire/ByteWriter.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria::wire {

// Type bytes.
inline constexpr std::uint8_t typeVideo = 1;
inline constexpr std::uint8_t typeIntroduction = 5;  // also keyFrameRequest, empty
inline constexpr std::uint8_t typeFrameAck = 6;      // plain, or clipboard capability
inline constexpr std::uint8_t typeInput = 7;
inline constexpr std::uint8_t typeClipboardPut = 8;
inline constexpr std::uint8_t typeClipboardRequest = 9;
inline constexpr std::uint8_t typeClipboardContent = 10;
inline constexpr std::uint8_t typeClipboardNext = 11;
inline constexpr std::uint8_t typeDisplays = 12;
inline constexpr std::uint8_t typePairOffer = 16;
inline constexpr std::uint8_t typePairAccept = 17;
inline constexpr std::uint8_t typePairAddresses = 18;
inline constexpr std::uint8_t typePairBusy = 19;
inline constexpr std::uint8_t typePairUnpair = 20;
inline constexpr std::uint8_t typePairStored = 21;
inline constexpr std::uint8_t typeControl = 22;
inline constexpr std::uint8_t typeTakeControl = 23;
inline constexpr std::uint8_t typeVolume = 24;
inline constexpr std::uint8_t typePairForm = 25;

void writeVideo(ByteWriter& body, const MirrorVideoFrame& frame);
void writeIntroduction(ByteWriter& body, const MirrorIntroduction& introduction);
void writeFrameAck(ByteWriter& body, const std::optional<MirrorClipboardMessage>& clipboard);
void writeInput(ByteWriter& body, const MirrorInputEvent& event);
void writeDisplays(ByteWriter& body, const MirrorDisplayList& list);
void writePairing(ByteWriter& body, const MirrorPairingMessage& message);
void writeVolume(ByteWriter& body, const MirrorVolumeMessage& message);

MirrorMessage readVideo(ByteView payload);
// Never fails: an invalid or empty introduction is a key-frame request.
MirrorMessage readIntroduction(ByteView payload);
// Types 6 and 8 to 11.
std::optional<MirrorMessage> readFrameAck(std::uint8_t type, ByteView payload);
MirrorMessage readInput(ByteView payload);
std::optional<MirrorMessage> readDisplays(ByteView payload);
// Types 16 to 21 and 25.
std::optional<MirrorMessage> readPairing(std::uint8_t type, ByteView payload);
std::optional<MirrorMessage> readVolume(ByteView payload);

// `text` as it goes on the wire: valid UTF-8 (invalid sequences replaced),
// cut to at most `maxBytes` at a character boundary.
std::string wireText(std::string_view text, std::size_t maxBytes);
// `text` with invalid UTF-8 sequences replaced, so a peer can read it.
std::string validUtf8(std::string_view text);

// For writer inputs the system never builds; they are programming errors.
[[noreturn]] void stopProcess(const char* why);

}  // namespace velmoria::wire
