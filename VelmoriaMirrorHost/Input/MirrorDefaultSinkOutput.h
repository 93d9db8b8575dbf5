#pragma once

#include <memory>

#include "VelmoriaMirrorHost/Input/MirrorOutputDevice.h"

namespace velmoria::platform {
class OutputVolume;
}

namespace velmoria {

// The sound server's default output sink as the output device. The server
// sets level and mute of any sink (in software where the hardware cannot),
// so both are settable exactly when a default sink exists. A failed call
// reads as no device or a refused write (the volume layer logs why).
class MirrorDefaultSinkOutput : public MirrorOutputDevice {
 public:
  explicit MirrorDefaultSinkOutput(std::shared_ptr<platform::OutputVolume> volume);

  std::optional<Reading> read() override;
  bool volumeSettable() override;
  bool muteSettable() override;
  bool writeVolume(double volume) override;
  bool writeMute(bool muted) override;

 private:
  std::shared_ptr<platform::OutputVolume> volume_;
};

}  // namespace velmoria
