#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoriaPlatform/Audio/AudioFailure.h"
#include "VelmoriaPlatform/Audio/OutputVolumeState.h"

namespace velmoria::platform {

// Reads and sets the level and mute of the sound server's default output
// sink. Every call is synchronous and bounded by the timeout; callers keep it
// off hot paths (the "mirror.host.volume" queue). A missing server or a lost
// connection fails only that call; the next call connects again.
// Safe to call from any thread; calls are serialised internally.
class OutputVolume {
 public:
  // `server`: a libpulse server string ("unix:/path"); empty means the
  // default (PULSE_SERVER, then the user's runtime socket).
  explicit OutputVolume(std::string server = {},
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  ~OutputVolume();
  OutputVolume(const OutputVolume&) = delete;
  OutputVolume& operator=(const OutputVolume&) = delete;

  // One instance for the whole process on the default server; created on
  // first use and never released.
  static OutputVolume& shared();

  // The default sink's level and mute; none on failure, the reason stored in
  // `failure` when given.
  std::optional<OutputVolumeState> read(AudioFailure* failure = nullptr);

  // True when a default sink exists: then both its level and its mute can be
  // set (the server scales in software where the hardware cannot).
  bool settable(AudioFailure* failure = nullptr);

  // Sets every channel of the default sink to `level` (a fraction of the
  // normal volume, clamped to 0...1; NaN is refused). True when the server
  // confirmed it.
  bool setLevel(double level, AudioFailure* failure = nullptr);

  // Mutes or unmutes the default sink. True when the server confirmed it.
  bool setMuted(bool muted, AudioFailure* failure = nullptr);

 private:
  class Connection;

  std::string server_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;  // guarded by mutex_

  Connection* connect(AudioFailure* failure);
  // Runs `act` on the default sink; defined and used in the .cpp only.
  template <class Act>
  bool onDefaultSink(AudioFailure* failure, Act act);
};

}  // namespace velmoria::platform
