#pragma once

#include <optional>

namespace velmoria {

// The default output device as the event poster reads and changes it. Calls
// may block; they are made on the volume queue only.
class MirrorOutputDevice {
 public:
  struct Reading {
    std::optional<double> volume;  // 0...1 is silent to normal; none when it could not be read
    std::optional<bool> muted;     // none when it could not be read
    bool operator==(const Reading&) const = default;
  };

  virtual ~MirrorOutputDevice() = default;

  // The device's volume and mute, or none when there is no default device.
  virtual std::optional<Reading> read() = 0;
  // Whether the volume, and the mute, of the default device can be changed.
  virtual bool volumeSettable() = 0;
  virtual bool muteSettable() = 0;
  // Each true when the device took the new value.
  virtual bool writeVolume(double volume) = 0;
  virtual bool writeMute(bool muted) = 0;
};

}  // namespace velmoria
