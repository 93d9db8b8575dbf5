#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"

#include <algorithm>

#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"

namespace velmoria::sessiontest {

namespace {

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
  if (adjust) adjust(parameters);
  session = MirrorViewerSession::create(std::move(parameters));

  // Read inside the callback, on the session queue: where the session stood
  // when it reported.
  // The session calls its callbacks itself, so it is alive while they run.
  const auto withState = [this, reporter = session.get()](const std::string& event) {
    events.add(event + " (" + stateName(reporter->state()) + ")");
  };
  session->onContentSize = [this](std::int32_t width, std::int32_t height) {
    events.add("content " + std::to_string(width) + "x" + std::to_string(height));
  };
  session->onConnected = [this, withState](bool connected) {
    if (connected) {
      events.add("connected true");
    } else {
      withState("connected false");
    }
  };
  session->onEnded = [withState] { withState("ended"); };
  session->onVolume = [this](MirrorVolumeMessage message) {
    volumes.add(message);
    events.add("volume");
  };
  session->onClipboardCapability = [this](ViewerClipboardSession::HostCapability capability) {
    capabilities.add(capability);
  };
  session->onPaired = [this](MirrorDevicePair pair) {
    paired.add(pair);
    events.add("paired");
  };
  session->onAddresses = [this](MirrorMacAddresses value) {
    addresses.add(value);
    events.add("addresses");
  };
  session->onForm = [this](MirrorMacForm form) {
    events.add("form " + std::to_string(static_cast<int>(form)));
  };
  session->onBusy = [withState] { withState("busy"); };
  session->onDisplays = [this](MirrorDisplayList list) {
    displays.add(list);
    events.add("displays");
  };
  session->onControl = [this](bool granted) { events.add(granted ? "control true" : "control false"); };
  session->onForgotten = [withState] { withState("forgotten"); };
  session->onPairingMissed = [this] { events.add("pairing missed"); };
}

SessionProbe::~SessionProbe() {
  if (session) session->stop();
  settle();
  clipboardQueue->sync([] {});
  session.reset();
  loopback::releaseWhenIdle(queue);
  loopback::releaseWhenIdle(clipboardQueue);
}

MirrorViewerSession::State SessionProbe::state() {
  return queue->sync([this] { return session->state(); });
}

void SessionProbe::settle() {
  queue->sync([] {});
}

bool contains(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

}  // namespace velmoria::sessiontest
