#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/Portal/PortalScreenStream.h"
#include "VelmoriaPlatform/Portal/PortalSession.h"

namespace velmoria::platform::testing {

// Waits for the one answer of a session's start.
struct StartAnswer {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Result<PortalSession::Grant, PortalError>> result;

  PortalSession::StartCompletion completion() {
    return [this](Result<PortalSession::Grant, PortalError> answer) {
      std::lock_guard lock(mutex);
      result.emplace(std::move(answer));
      changed.notify_all();
    };
  }
  Result<PortalSession::Grant, PortalError> wait() {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return result.has_value(); }))
      return Result<PortalSession::Grant, PortalError>::failure({PortalError::Kind::failed, "no answer"});
    return *result;
  }
};

// The newest frame of a PortalScreenStream and how the stream stopped, for
// its handlers to fill and the test to wait on.
struct StreamFrames {
  std::mutex mutex;
  PixelBufferRef newest;
  std::optional<PortalError> stopped;

  PortalScreenStream::OutputHandler output() {
    return [this](PixelBufferRef frame) {
      std::lock_guard lock(mutex);
      newest = std::move(frame);
    };
  }
  PortalScreenStream::StopHandler stop() {
    return [this](const PortalError& error) {
      std::lock_guard lock(mutex);
      stopped = error;
    };
  }

  // The newest frame is a 4:2:0 picture of `width` x `height` showing four
  // quadrants of these colours (0xRRGGBB: top left, top right, bottom left,
  // bottom right), each read at its centre.
  bool shows(const std::uint32_t (&colours)[4], int width, int height) {
    std::lock_guard lock(mutex);
    if (!newest || newest->format() != PixelFormat::yuv420p || newest->width() != width ||
        newest->height() != height)
      return false;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int x = width / 4 + (quadrant % 2) * width / 2;
      const int y = height / 4 + (quadrant / 2) * height / 2;
      if (!testsupport::nearColour(testsupport::pixelAt(*newest, x, y), colours[quadrant], 10)) return false;
    }
    return true;
  }
  bool waitForPicture(const std::uint32_t (&colours)[4], int width, int height) {
    return testsupport::waitUntil([&] { return shows(colours, width, height); }, std::chrono::seconds(15));
  }
  std::optional<PortalError> waitForStop() {
    testsupport::waitUntil([&] {
      std::lock_guard lock(mutex);
      return stopped.has_value();
    });
    std::lock_guard lock(mutex);
    return stopped;
  }
};

}  // namespace velmoria::platform::testing
