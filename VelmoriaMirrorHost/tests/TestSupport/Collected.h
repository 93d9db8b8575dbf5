#pragma once

#include "VelmoriaPlatform/TestSupport/Collected.h"

namespace velmoria::hosttest {

// Items added on some queue, waited for on the test's thread; hand out
// adder() as the callback.
template <class T>
using Collected = testsupport::Collected<T>;

}  // namespace velmoria::hosttest
