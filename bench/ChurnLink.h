#pragma once

// One connection of a soak viewer to the host: a channel of the protocol
// library on the viewer's queue that acknowledges every frame as it arrives
// (until it goes silent), answers a pairing offer when it is pairing, and
// keeps what the test driving it waits for. Header-only, for the bench
// programs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePairing.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"

namespace velmoria::bench {

class ChurnLink : public std::enable_shared_from_this<ChurnLink> {
 public:
  struct State {
    bool ready = false;
    bool ended = false;
    std::size_t frames = 0;
    bool controls = true;  // a session that holds control says nothing of it
    std::size_t controlGranted = 0;
    std::set<std::uint32_t> clipboardAnswers;  // operation ids the host answered
    std::optional<MirrorDevicePair> pair;      // once a pairing completed
    std::string endReason;                     // once ended

    // What a viewer would tell of a failed step.
    std::string describe() const {
      std::string text = std::to_string(frames) + " frames, ";
      text += ended ? "ended (" + endReason + ")" : ready ? "open" : "not ready";
      return text;
    }
  };

  // What adopt does with the channel besides watching it.
  struct Adoption {
    bool start = false;    // start the channel (a dialled one; an accepted one runs already)
    bool pairing = false;  // pair over it
  };

  // Takes over `channel`, which runs (or will run) on `queue`: sends
  // `introduction` once the connection is ready (at once when it is already),
  // and starts it and pairs as `adoption` asks.
  static std::shared_ptr<ChurnLink> adopt(std::shared_ptr<MirrorChannel> channel,
                                          std::optional<MirrorIntroduction> introduction, Adoption adoption) {
    const bool start = adoption.start;
    std::shared_ptr<ChurnLink> link(new ChurnLink(std::move(channel)));
    if (adoption.pairing) link->pairing_.emplace(MirrorDeviceKind::mac);
    std::weak_ptr<ChurnLink> weak = link;
    auto queue = link->channel_->queue();
    queue->async([weak, start, introduction = std::move(introduction)] {
      auto self = weak.lock();
      if (!self) return;
      auto& channel = *self->channel_;
      channel.onState = [weak, introduction](const platform::NetConnectionState& state) {
        auto self = weak.lock();
        if (!self || !state.isReady()) return;
        self->change([](State& s) { s.ready = true; });
        if (introduction) self->channel_->send(MirrorMessage::introduction(*introduction));
      };
      channel.onEnd = [weak](const MirrorChannelEnd& end) {
        if (auto self = weak.lock()) {
          self->change([&](State& s) {
            s.ended = true;
            s.endReason = describeEnd(end);
          });
        }
      };
      channel.onMessage = [weak](MirrorMessage message) {
        if (auto self = weak.lock()) self->received(std::move(message));
      };
      if (start) return channel.start();
      // Handed over running: ready already.
      self->change([](State& s) { s.ready = true; });
      if (introduction) channel.send(MirrorMessage::introduction(*introduction));
    });
    return link;
  }

  ~ChurnLink() { close(); }

  bool waitFor(const std::function<bool(const State&)>& done, std::chrono::seconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(state_); });
  }
  State snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

  void send(const MirrorMessage& message) { channel_->send(message); }
  // Raw bytes on the connection, as a broken peer would send them.
  void sendBytes(Bytes bytes) { channel_->connection()->send(std::move(bytes)); }
  // From now on nothing is acknowledged or answered: the viewer hangs.
  void goSilent() {
    channel_->queue()->async([self = shared_from_this()] { self->silent_ = true; });
  }
  // Closes the connection (no TLS close_notify: the host sees its stream end).
  void close() { channel_->cancel(); }

 private:
  explicit ChurnLink(std::shared_ptr<MirrorChannel> channel) : channel_(std::move(channel)) {}

  static std::string describeEnd(const MirrorChannelEnd& end) {
    if (const auto* error = end.error()) return "failed: " + error->message;
    return std::visit(
        [](const auto& reason) -> std::string {
          using Reason = std::decay_t<decltype(reason)>;
          if constexpr (std::is_same_v<Reason, MirrorChannelEnd::MalformedFrame>) return "malformed frame";
          if constexpr (std::is_same_v<Reason, MirrorChannelEnd::FirstFrameRefused>)
            return "first frame refused";
          if constexpr (std::is_same_v<Reason, MirrorChannelEnd::EndOfStream>) return "closed by the host";
          if constexpr (std::is_same_v<Reason, MirrorChannelEnd::ConnectionFailed>) return "failed";
          if constexpr (std::is_same_v<Reason, MirrorChannelEnd::Cancelled>) return "closed by the viewer";
        },
        end.value);
  }

  void received(MirrorMessage message) {
    if (silent_) return;
    if (std::holds_alternative<MirrorMessage::Video>(message.value)) {
      channel_->send(MirrorMessage::frameAck());
      return change([](State& s) { ++s.frames; });
    }
    if (const auto* control = std::get_if<MirrorMessage::Control>(&message.value)) {
      return change([&](State& s) {
        s.controls = control->controls;
        if (control->controls) ++s.controlGranted;
      });
    }
    if (auto clipboard = message.clipboardMessage()) {
      if (const auto* content = std::get_if<MirrorClipboardMessage::Content>(&clipboard->value)) {
        return change([&](State& s) { s.clipboardAnswers.insert(content->id); });
      }
      return;
    }
    const auto* pairing = std::get_if<MirrorMessage::Pairing>(&message.value);
    if (!pairing || !pairing_) return;
    if (const auto* offer = std::get_if<MirrorPairingMessage::Offer>(&pairing->message.value)) {
      if (auto answer = pairing_->answer(*offer, channel_->channelBinding())) channel_->send(*answer);
    } else if (const auto* stored = std::get_if<MirrorPairingMessage::Stored>(&pairing->message.value)) {
      if (auto pair = pairing_->complete(stored->pair, stored->addresses))
        change([&](State& s) { s.pair = std::move(pair); });
    }
  }

  void change(const std::function<void(State&)>& work) {
    {
      std::lock_guard lock(mutex_);
      work(state_);
    }
    changed_.notify_all();
  }

  const std::shared_ptr<MirrorChannel> channel_;
  // On the queue only.
  bool silent_ = false;
  std::optional<MirrorDevicePairing> pairing_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  State state_;
};

}  // namespace velmoria::bench
