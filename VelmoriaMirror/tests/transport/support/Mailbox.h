#pragma once

#include "VelmoriaPlatform/TestSupport/Collected.h"

namespace velmoria::loopback {

// Generous: only a hung connection or a lost event takes this long.
using testsupport::eventWait;

// Items added on some queue, waited for on the test thread; hand out
// adder() as the callback.
template <class T>
using Mailbox = testsupport::Collected<T>;

}  // namespace velmoria::loopback
