#pragma once

#include <memory>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

// The process's one "mirror.host.volume" queue: every read and change of the
// output volume runs on it, so they never overlap. Created on first use and
// never released.
const std::shared_ptr<platform::DispatchQueue>& mirrorVolumeQueue();

}  // namespace velmoria
