// Clipboard exchange through a real host session and the X clipboard of a
// private server: the viewer puts text, fetches a PNG another application
// copied (in several chunks it paces), and loses the exchange with control.
#include <gtest/gtest.h>

#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "support/X11SessionRig.h"

namespace velmoria {
namespace {

using hosttest::MirrorTestViewer;
using hosttest::X11SessionRig;
using Message = MirrorClipboardMessage;
using State = MirrorTestViewer::State;

// A PNG of noise, too large for one chunk.
Bytes noisePng() {
  platform::PasteboardImage image{120, 120, Bytes(std::size_t{120} * 120 * 4)};
  // A fixed seed gives the same picture on each run. Noise hardly compresses, so the PNG stays
  // near the size of its pixels: 120 * 120 * 4 = 57600 bytes with alpha.
  std::uint32_t state = 7;
  for (std::size_t index = 0; index < image.rgba.size(); ++index) {
    state = state * 1664525u + 1013904223u;
    // Each fourth byte is alpha and stays opaque. The others take the top eight bits of the state,
    // as the low bits of such a generator repeat after short periods.
    image.rgba[index] = index % 4 == 3 ? 0xff : static_cast<std::uint8_t>(state >> 24);
  }
  return *image.encodePNG();
}

// Three parties share the clipboard: the session in the rig, a second pasteboard client on the
// same display standing for another application, and the viewer, which reaches the clipboard only
// through messages.
class HostSessionClipboardTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(320, 240, "host session clipboard")) return;
    rig_ = std::make_unique<X11SessionRig>(xvfb_->display());
    other_ = platform::Pasteboard::open(xvfb_->display(), platform::Pasteboard::generalName);
    viewer_ = rig_->connect();
    ASSERT_TRUE(viewer_);
    // The exchange is open only from this message on, so no test sends an operation before it.
    ASSERT_TRUE(waitForClipboard([](const Message& m) { return m == Message::capability(true); }));
  }
  void TearDown() override {
    viewer_.reset();
    rig_.reset();
  }

  void send(Message message) { viewer_->send(MirrorMessage::clipboard(std::move(message))); }
  // Searches all clipboard messages received so far, older ones included, so each operation in a
  // test needs a number of its own.
  bool waitForClipboard(const std::function<bool(const Message&)>& match) {
    return viewer_->waitFor([&](const State& state) {
      const auto messages = state.clipboard();
      return std::any_of(messages.begin(), messages.end(), match);
    });
  }
  // The answer to operation `id`, chunk by chunk, asking for each next one.
  std::optional<Bytes> fetch(std::uint32_t id) {
    send(Message::request(id));
    Bytes value;
    for (;;) {
      std::optional<Content> answer;
      const bool arrived = viewer_->waitFor([&](const State& state) {
        for (const auto& message : state.clipboard()) {
          const auto* content = std::get_if<Message::Content>(&message.value);
          const auto* chunk = content ? std::get_if<Content::Chunk>(&content->result.value) : nullptr;
          // Earlier chunks stay in the record under the same id, so the offset picks the new one:
          // with 1000 bytes collected, the chunk at 0 is passed over and the one at 1000 taken. An
          // answer without a chunk, such as a denial, matches at once.
          if (content && content->id == id && (!chunk || chunk->chunk.offset == value.size())) {
            answer = content->result;
            return true;
          }
        }
        return false;
      });
      if (!arrived) return std::nullopt;
      const auto* chunk = std::get_if<Content::Chunk>(&answer->value);
      // A refusal ends the fetch with no value, just as a timeout does.
      if (!chunk) return std::nullopt;
      value.insert(value.end(), chunk->chunk.bytes.begin(), chunk->chunk.bytes.end());
      if (chunk->chunk.isLast()) return value;
      // The host is asked to go on from the end of this chunk, which is also the offset the next
      // round waits for.
      send(Message::next(id, chunk->chunk.end()));
    }
  }

  using Content = MirrorClipboardContent;
  std::unique_ptr<X11SessionRig> rig_;
  std::shared_ptr<platform::Pasteboard> other_;
  std::shared_ptr<MirrorTestViewer> viewer_;
};

TEST_F(HostSessionClipboardTest, TextGoesToTheHostAndAPngComesBackInChunks) {
  const std::string text = "from the viewer: h\xC3\xA9llo";
  // Sizes count bytes, not characters: the accented letter takes two, so the 22 characters make 23
  // bytes. At offset 0 with the full size, this one chunk is first and last.
  MirrorClipboardChunk chunk{MirrorClipboardFormat::text, static_cast<std::uint32_t>(text.size()), 0,
                             Bytes(text.begin(), text.end())};
  send(Message::put(1, chunk));
  // The host's confirmation comes first; reading the clipboard sooner could find it without the
  // text.
  ASSERT_TRUE(
      waitForClipboard([](const Message& m) { return m == Message::content(1, Content::written()); }));
  EXPECT_EQ(other_->string(), text) << "another application pastes what the viewer put";

  const Bytes png = noisePng();
  // Makes sure that the picture needs at least three chunks, so that fetch() has to ask for more
  // than once.
  ASSERT_GT(png.size(), 2u * MirrorClipboardChunk::maxBytes);
  platform::PasteboardItem item;
  item.setData(platform::Pasteboard::pngType, png);
  other_->prepareForNewContents();
  ASSERT_TRUE(other_->writeObjects({item}));
  EXPECT_EQ(fetch(2), png);
}

TEST_F(HostSessionClipboardTest, LosingControlRevokesTheExchange) {
  // The call returns before control is gone. Waiting for the withdrawn capability makes sure that
  // the request is sent after the change; it is then answered with a denial, not with silence.
  rig_->session->setControlledAsync(false);
  ASSERT_TRUE(waitForClipboard([](const Message& m) { return m == Message::capability(false); }));
  send(Message::request(3));
  ASSERT_TRUE(waitForClipboard([](const Message& m) { return m == Message::content(3, Content::denied()); }));
}

}  // namespace
}  // namespace velmoria
