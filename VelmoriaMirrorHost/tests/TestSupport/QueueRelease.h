#pragma once

#include <memory>

namespace velmoria {
namespace platform {
class DispatchQueue;
}

namespace hosttest {

// Releases `queue` on the calling thread once every other holder (a
// connection finishing its cancelled reads, a task in flight) has let go, so
// that its thread is joined before this returns. A queue whose last holder
// goes on the queue's own thread ends later by itself; at the end of a test
// program that can be after the libraries' exit cleanup (OpenSSL's among
// them), whose per-thread state the thread then leaves behind. Gives up
// waiting after `eventWait`, or at once when called on `queue` itself, and
// releases its own reference anyway.
void releaseQueue(std::shared_ptr<platform::DispatchQueue> queue);

}  // namespace hosttest
}  // namespace velmoria
