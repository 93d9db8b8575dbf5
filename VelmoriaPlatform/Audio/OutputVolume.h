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
// connection fails only that call (AudioError); the next call connects again.
// A change in the kind of failure is logged once.
// Its owner creates it and hands it to whoever needs the volume.
// Safe to call from any thread; calls are serialised internally.
class OutputVolume {
 public:
  // `server`: a libpulse server string ("unix:/path"); empty means the
  // default (PULSE_SERVER, then the user's runtime socket).
  explicit OutputVolume(std::string server = {},
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Runs close().
  ~OutputVolume();
  OutputVolume(const OutputVolume&) = delete;
  OutputVolume& operator=(const OutputVolume&) = delete;

  // Closes the connection (its thread ends). Later calls fail with noServer.
  void close();

  // The default sink's level and mute. Throws AudioError.
  OutputVolumeState read();

  // True when a default sink exists now: then both its level and its mute
  // can be set (the server scales in software where the hardware cannot).
  bool settable();

  // Sets every channel of the default sink to `level` (a fraction of the
  // normal volume, clamped to 0...1; NaN is refused with operationFailed).
  // Returns once the server confirmed it; throws AudioError otherwise.
  void setLevel(double level);

  // Mutes or unmutes the default sink, as setLevel.
  void setMuted(bool muted);

 private:
  class Connection;

  std::string server_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;   // guarded by mutex_
  bool closed_ = false;                      // guarded by mutex_
  std::optional<AudioFailure> lastFailure_;  // the last one logged; guarded by mutex_

  Connection* connect(AudioFailure* failure);
  // Runs `act` on the default sink, throwing AudioError when it fails;
  // defined and used in the .cpp only.
  template <class Act>
  void onDefaultSink(Act act);
};

}  // namespace velmoria::platform
