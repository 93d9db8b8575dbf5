#pragma once

#include <functional>
#include <string>

namespace velmoria::platform {

// The boundary every queue puts around its tasks: an exception that leaves a
// task is logged with the queue's label. A debug build (no NDEBUG) then
// aborts, so the fault is found where it happened; a release build drops the
// task and the queue goes on with the next one.

// Reports the exception being handled; call it from a catch block.
void taskThrew(const std::string& label);

// Runs `work` inside the boundary of the queue `label`.
void runAtQueueBoundary(const std::string& label, const std::function<void()>& work);

}  // namespace velmoria::platform
