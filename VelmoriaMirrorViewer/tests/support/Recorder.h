#pragma once

#include "VelmoriaPlatform/TestSupport/Collected.h"

namespace velmoria::viewertest {

// Generous: only a lost event takes this long.
using testsupport::eventWait;

// Items recorded on some queue, waited for on the test thread; hand out
// adder() as the callback.
template <class T>
using Recorder = testsupport::Collected<T>;

}  // namespace velmoria::viewertest
