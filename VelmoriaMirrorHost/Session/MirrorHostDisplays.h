#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VelmoriaMirror/Display/MirrorDisplayList.h"
#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSource.h"
#include "VelmoriaMirrorHost/Displays/MirrorHostDisplayWatch.h"
#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Session/MirrorInputBlock.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// The host's displays as a session sees them: the display list sent to a
// viewer that asked for it (once the captured display is known, then
// whenever it changed), where the captured display lies, whether all
// displays can be composed, and the session's end when the captured display
// is removed or resized, or, with all displays composed, when the displays
// no longer match the layout or a reconfiguration begins.
//
// Made when the session adopts its connection, and watches the displays
// from then on. Everything runs on `queue` (the host session's). The
// watcher calls on a thread of its own: there input is blocked at once
// (`inputBlock`), then the call hops to `queue` holding this object weakly
// and locks it only there, so that it is never released on the watcher's
// thread (whose stop it would wait for).
class MirrorHostDisplays : public std::enable_shared_from_this<MirrorHostDisplays> {
 public:
  using Composite = std::pair<MirrorCompositeLayout, std::uint32_t>;  // the layout and its representative

  struct Parts {
    std::shared_ptr<platform::DispatchQueue> queue;  // the host session's ("mirror.host")
    std::shared_ptr<MirrorHostChannel> channel;      // the adopted connection, held weakly
    // The host's displays, and where a source lies in global display points.
    std::function<std::vector<MirrorRemoteDisplay>()> listDisplays;
    std::function<std::optional<MirrorRect>(const MirrorCaptureSource& source)> screenRect;
    MirrorHostDisplayWatch::Make makeDisplayWatch;
    // The session's: blocked on the watcher's thread once all displays are composed.
    std::shared_ptr<MirrorInputBlock> inputBlock;
    std::int64_t longEdge = 0;  // of the canvas all displays are composed on
    // The displays no longer fit the capture: the session ends, logging
    // `reason` first. On `queue`.
    std::function<void(const std::string& reason)> end;
  };

  // Starts watching the displays.
  static std::shared_ptr<MirrorHostDisplays> create(Parts parts);

  // Destroyed on the queue only: a debug build stops otherwise.
  ~MirrorHostDisplays();
  MirrorHostDisplays(const MirrorHostDisplays&) = delete;
  MirrorHostDisplays& operator=(const MirrorHostDisplays&) = delete;

  // The viewer asked for the display list: sent from now on (once the
  // captured display is known). Asking again changes nothing.
  void listWanted();
  // All displays composed, when the watcher follows their changes and they
  // form a layout: the layout and the display that stands for them. The
  // displays must match it from then on, and a reconfiguration blocks input.
  std::optional<Composite> showAll();
  // The capture started on `displayID`: it is listed as current, and
  // watched for removal and resizing.
  void captured(std::uint32_t displayID);
  // Where the picture of `source` lies, in global display points: for the
  // captured display as read when it became known and on every display
  // change; otherwise (a window, which moves without any display change)
  // read now.
  std::optional<MirrorRect> place(const MirrorCaptureSource& source);
  // Stops watching: nothing is sent and nothing ends the session from now on.
  void stop();

 private:
  explicit MirrorHostDisplays(Parts parts);

  void watch();
  void send(std::optional<std::vector<MirrorRemoteDisplay>> displays = std::nullopt);
  std::optional<Composite> compositeLayout(const std::vector<MirrorRemoteDisplay>& displays) const;
  void changed();
  void configurationBegan();
  void readCapturedRect();

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::weak_ptr<MirrorHostChannel> channel_;
  const std::function<std::vector<MirrorRemoteDisplay>()> listDisplays_;
  const std::function<std::optional<MirrorRect>(const MirrorCaptureSource& source)> screenRect_;
  const MirrorHostDisplayWatch::Make makeDisplayWatch_;
  const std::shared_ptr<MirrorInputBlock> inputBlock_;
  const std::int64_t longEdge_;
  const std::function<void(const std::string& reason)> end_;

  bool stopped_ = false;
  bool wanted_ = false;
  std::optional<MirrorDisplayList> sent_;
  std::shared_ptr<MirrorHostDisplayWatch> watch_;
  std::optional<MirrorCompositeLayout> layout_;  // all displays composed
  std::optional<std::uint32_t> capturedDisplay_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> capturedSize_;
  std::optional<MirrorRect> capturedRect_;  // in global display points, as last read
};

}  // namespace velmoria
