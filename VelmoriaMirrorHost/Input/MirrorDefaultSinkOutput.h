#pragma once

#include "VelmoriaMirrorHost/Input/MirrorOutputDevice.h"

namespace velmoria::platform {
class OutputVolume;
}

namespace velmoria {

// The sound server's default output sink as the output device. The server
// sets level and mute of any sink (in software where the hardware cannot),
// so both are settable exactly when a default sink exists.
class MirrorDefaultSinkOutput : public MirrorOutputDevice {
 public:
  // `volume` must outlive this object; the process-wide one by default.
  explicit MirrorDefaultSinkOutput(platform::OutputVolume& volume);
  MirrorDefaultSinkOutput();

  std::optional<Reading> read() override;
  bool volumeSettable() override;
  bool muteSettable() override;
  bool writeVolume(double volume) override;
  bool writeMute(bool muted) override;

 private:
  platform::OutputVolume& volume_;
};

}  // namespace velmoria
