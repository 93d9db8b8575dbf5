/*
 * Assembles a session on queues, deadlines and a sink that the test controls, and turns its
 * callbacks into recorded text and values. The constructor fills in the parameters, lets the test
 * change them and creates the session, but leaves starting it to the test. Teardown stops the
 * session first and drains both queues before letting go of them.
 */
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"

#include <algorithm>
#include <utility>

#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"

namespace velmoria::sessiontest {

namespace {

// Without a default label, a compiler that checks switches over enums can point out a state that
// has no name here. The "?" is reached only by a value outside the cases.
const char* stateName(MirrorViewerSession::State state) {
  switch (state) {
    case MirrorViewerSession::State::created:
      return "created";
    case MirrorViewerSession::State::routing:
      return "routing";
    case MirrorViewerSession::State::attached:
      return "attached";
    case MirrorViewerSession::State::stopped:
      return "stopped";
  }
  return "?";
}

}  // namespace

SessionProbe::SessionProbe(Route route, const std::function<void(MirrorViewerSession::Parameters&)>& adjust) {
  MirrorViewerSession::Parameters parameters;
  parameters.route = std::move(route);
  parameters.sink = sink;
  parameters.formByte = 2;
  parameters.name = "Viewer";
  parameters.settings.queue = queue;
  parameters.settings.clipboardQueue = clipboardQueue;
  parameters.settings.schedule = deadlines.schedule(queue);
  parameters.settings.clipboardSchedule = clipboardDeadlines.schedule(clipboardQueue);
  parameters.settings.pairingGrace = pairingGrace;
  parameters.settings.unpairLimit = unpairLimit;
  parameters.settings.decoder.decoder.threads = 2;
  parameters.settings.decoder.decoder.allowHardware = false;
  // The callbacks hold the recorders' items, not the probe: a task of the
  // session's queue that outlives the probe records into nothing.
  // Read inside the callback, on the session queue: where the session stood
  // when it reported. The session calls its callbacks itself, so it is alive
  // while they run; the cell is filled once it is made, before it starts.
  const auto event = events.adder();
  // Shared because the callbacks are made before there is a session to point to. It holds a bare
  // pointer, since a shared one would let the session's own callbacks keep it alive.
  const auto reporter = std::make_shared<const MirrorViewerSession*>(nullptr);
  const auto withState = [event, reporter](const std::string& name) {
    event(name + " (" + stateName((*reporter)->state()) + ")");
  };
  MirrorViewerSession::Callbacks& callbacks = parameters.callbacks;
  callbacks.onContentSize = [event](std::int32_t width, std::int32_t height) {
    event("content " + std::to_string(width) + "x" + std::to_string(height));
  };
  callbacks.onConnected = [event, withState](bool connected) {
    if (connected) {
      event("connected true");
    } else {
      withState("connected false");
    }
  };
  callbacks.onEnded = [withState] { withState("ended"); };
  callbacks.onVolume = [event, volume = volumes.adder()](MirrorVolumeMessage message) {
    // The value is recorded before the event, so a test that has seen "volume" in the events finds
    // the message in volumes. The pair, address and display callbacks keep the same order.
    volume(message);
    event("volume");
  };
  callbacks.onClipboardCapability = capabilities.adder();
  callbacks.onPaired = [event, pair = paired.adder()](MirrorDevicePair value) {
    pair(std::move(value));
    event("paired");
  };
  callbacks.onAddresses = [event, address = addresses.adder()](MirrorMacAddresses value) {
    address(std::move(value));
    event("addresses");
  };
  callbacks.onForm = [event](MirrorMacForm form) { event("form " + std::to_string(static_cast<int>(form))); };
  callbacks.onBusy = [withState] { withState("busy"); };
  callbacks.onDisplays = [event, display = displays.adder()](MirrorDisplayList list) {
    display(std::move(list));
    event("displays");
  };
  callbacks.onControl = [event](bool granted) { event(granted ? "control true" : "control false"); };
  callbacks.onForgotten = [withState] { withState("forgotten"); };
  callbacks.onPairingMissed = [event] { event("pairing missed"); };
  callbacks.onPairingNotStored = [withState] { withState("pairing not stored"); };

  // Runs last, so that it can replace what was set above, and before the parameters are moved into
  // the session.
  if (adjust) adjust(parameters);
  session = MirrorViewerSession::create(std::move(parameters));
  *reporter = session.get();
}

// Stopping comes first so that the work it hands to the session queue is covered by settle. The
// clipboard queue is drained after that, as session tasks may still have passed work to it. The
// probe's reference to the session goes before the queues are released.
SessionProbe::~SessionProbe() {
  if (session) session->stop();
  settle();
  clipboardQueue->sync([] {});
  session.reset();
  loopback::releaseWhenIdle(queue);
  loopback::releaseWhenIdle(clipboardQueue);
}

MirrorViewerSession::State SessionProbe::state() {
  // Dereferences the session, so it must not be called once the test has dropped it.
  return queue->sync([this] { return session->state(); });
}

void SessionProbe::settle() {
  // The empty task is a barrier: sync returns when it has run, and so after the tasks queued ahead
  // of it. Work that those tasks queue in turn may still be waiting.
  queue->sync([] {});
}

bool contains(const std::vector<std::string>& events, const std::string& event) {
  // Compares whole strings: "busy" does not find "busy (stopped)".
  return std::find(events.begin(), events.end(), event) != events.end();
}

}  // namespace velmoria::sessiontest
