/*
 * Runs a real MirrorHostSession for a test and lets the test watch and steer it. The constructor
 * wraps the desktop so that captured frames are recorded, puts a flag the test can flip before the
 * permission checks, and gives the session callbacks that look up the test's closures in a shared
 * relay at each call. Closures can therefore be set or replaced while the session exists; without
 * one a callback does nothing, and encoders come from a small software default. Teardown depends
 * on its order: stop, clear the relay, drain the session's queue, release.
 */
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"

#include "VelmoriaMirrorHost/Desktop/MirrorHostDesktop.h"
#include "VelmoriaMirrorHost/Input/MirrorDefaultSinkOutput.h"
#include "VelmoriaMirrorHost/Input/MirrorVolumeJobs.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QuietHostServices.h"
#include "VelmoriaMirrorHost/tests/TestSupport/SmallSoftwareEncoder.h"
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Input/InputPoster.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"

namespace velmoria::livetest {

namespace {

// The host's capture, noting each frame it delivers once the session's
// frame handler has taken it.
class FrameNotingCapture final : public MirrorHostCapturing {
 public:
  FrameNotingCapture(std::shared_ptr<MirrorHostCapturing> capture, std::function<void(bool)> noted)
      : capture_(std::move(capture)), noted_(std::move(noted)) {}

  void setFrameHandler(MirrorFrameHandler handler) override {
    // Clearing has to reach the capture as null. Wrapped like the others, an empty handler would
    // look set, and the next frame would call it.
    if (!handler) return capture_->setFrameHandler(nullptr);
    // The closure keeps its own copy of noted_ and does not refer to this object, so it stays
    // valid for as long as the capture holds it.
    capture_->setFrameHandler([handler = std::move(handler), noted = noted_](platform::PixelBufferRef frame) {
      handler(std::move(frame));
      noted(true);
    });
  }
  void setStopHandler(MirrorStopHandler handler) override { capture_->setStopHandler(std::move(handler)); }
  MirrorPixelSize pixelSize() const override { return capture_->pixelSize(); }
  std::optional<std::uint32_t> displayID() const override { return capture_->displayID(); }
  void start(const MirrorCaptureSource& source, std::optional<std::int64_t> maxLongEdge,
             std::int64_t framesPerSecond, MirrorCaptureCompletion completion) override {
    capture_->start(source, maxLongEdge, framesPerSecond, std::move(completion));
  }
  void stop(MirrorCaptureCompletion completion) override { capture_->stop(std::move(completion)); }
  void refresh() override { capture_->refresh(); }

 private:
  const std::shared_ptr<MirrorHostCapturing> capture_;
  const std::function<void(bool)> noted_;
};

// The host's desktop, whose captures (not the composed ones) note their frames.
class FrameNotingDesktop final : public MirrorHostDesktop {
 public:
  FrameNotingDesktop(std::shared_ptr<MirrorHostDesktop> desktop, std::function<void(bool)> noted)
      : desktop_(std::move(desktop)), noted_(std::move(noted)) {}

  // Each capture gets a wrapper of its own, but all of them share noted_, so the frames of a
  // capture made later add to the same record.
  std::shared_ptr<MirrorHostCapturing> makeCapture() const override {
    return std::make_shared<FrameNotingCapture>(desktop_->makeCapture(), noted_);
  }
  std::shared_ptr<MirrorHostCapturing> makeComposite(const MirrorCompositeLayout& layout,
                                                     std::uint32_t representative) const override {
    return desktop_->makeComposite(layout, representative);
  }
  std::optional<MirrorRect> screenRect(const MirrorCaptureSource& source) const override {
    return desktop_->screenRect(source);
  }
  std::vector<MirrorRemoteDisplay> displays() const override { return desktop_->displays(); }
  MirrorHostDisplayWatch::Make displayWatchers() const override { return desktop_->displayWatchers(); }
  std::shared_ptr<platform::InputPosting> inputPosting() const override { return desktop_->inputPosting(); }
  bool offersInput() const override { return desktop_->offersInput(); }
  MirrorPermissions::Checks permissionChecks() const override { return desktop_->permissionChecks(); }
  void shutdown() override { desktop_->shutdown(); }

 private:
  const std::shared_ptr<MirrorHostDesktop> desktop_;
  const std::function<void(bool)> noted_;
};

}  // namespace

// Leaves pulseServer empty. A test that needs an output device for the host uses the Options
// constructor.
LiveHost::LiveHost(const std::string& display, std::optional<MirrorSessionValues> values,
                   std::optional<MirrorHostSession::Pairing> pairing)
    : LiveHost(display, Options{std::move(values), std::move(pairing), {}}) {}

LiveHost::LiveHost(const std::string& display, Options options)
    : services(hosttest::quietHostServices({.display = display, .pulseServer = options.pulseServer})) {
  // Both of the host's permission checks, the clipboard's and the input
  // sink's, ask the test's word first.
  MirrorHostSession::Services sessionServices = MirrorHostSession::Services::of(services);
  sessionServices.desktop = std::make_shared<FrameNotingDesktop>(services.desktop(), captured.adder());
  // The flag is shared by value, so the check does not depend on this object's lifetime. While the
  // flag is false the display's own check is not asked at all; while it is true, that check
  // decides.
  sessionServices.accessibilityTrusted = [granted = inputPermission_, permissions = services.permissions()] {
    return granted->load() && permissions.accessibilityTrusted();
  };
  sessionServices.timers = timers.timers();
  sessionServices.form = MirrorMacForm::mini;
  auto poster = MirrorEventPoster::make({
      services.input(),
      std::make_shared<MirrorDefaultSinkOutput>(services.outputVolume()),
      [granted = inputPermission_, permissions = services.permissions()] {
        return granted->load() && permissions.inputPostingAllowed();
      },
      MirrorVolumeJobs::shared(),
  });
  MirrorHostSession::Parameters parameters;
  parameters.values = options.values ? *options.values : hosttest::loopbackValues();
  parameters.input = std::move(poster);
  parameters.services = std::move(sessionServices);
  parameters.pairing = std::move(options.pairing);
  MirrorHostSession::Callbacks& callbacks = parameters.callbacks;
  callbacks.onLog = logs.sink();
  callbacks.onEnded = [add = ended.adder()] { add(true); };
  // The closure is copied under the lock and called after unlocking. Called with the lock held, a
  // closure that sets another one through this object would lock the same std::mutex twice, and a
  // slow one would hold up the test's setters. The callbacks below follow the same pattern. With
  // no closure set, the reply is dropped without being called.
  callbacks.onPairAccepted = [relay = relay_](MirrorPairedDevice device,
                                              MirrorHostSession::PairStoredReply reply) {
    std::unique_lock lock(relay->mutex);
    const auto f = relay->onPairAccepted;
    lock.unlock();
    if (f) f(std::move(device), std::move(reply));
  };
  callbacks.onUnpair = [relay = relay_](const Bytes& pair) {
    std::unique_lock lock(relay->mutex);
    const auto f = relay->onUnpair;
    lock.unlock();
    if (f) f(pair);
  };
  callbacks.onTakeControl = [relay = relay_] {
    std::unique_lock lock(relay->mutex);
    const auto f = relay->onTakeControl;
    lock.unlock();
    if (f) f();
  };
  // Looked up whenever the session asks for an encoder, so a factory set after construction still
  // counts. The default replaces only a missing factory: what a set one returns, even null, goes
  // to the session as it is.
  parameters.parts.makeEncoder = [relay = relay_](const MirrorEncoderSettings& settings) {
    std::unique_lock lock(relay->mutex);
    const auto f = relay->makeEncoder;
    lock.unlock();
    return f ? f(settings) : hosttest::smallSoftwareEncoder(settings);
  };
  session = MirrorHostSession::create(std::move(parameters));
}

LiveHost::~LiveHost() {
  // There may be no cleanup to wait for. The wait is given a limit, so that a cleanup that does
  // not finish cannot hold the test for good.
  if (auto cleanup = session->stopSync()) cleanup->wait(hosttest::eventWait);
  {
    // A callback that starts after this block finds no closure and does nothing. One that copied
    // its closure earlier may still be running it, which is why the queue is drained before the
    // test's objects can go.
    std::lock_guard lock(relay_->mutex);
    relay_->onPairAccepted = nullptr;
    relay_->onUnpair = nullptr;
    relay_->onTakeControl = nullptr;
    relay_->makeEncoder = nullptr;
  }
  // Taken while the session still exists, since the queue is reached through it and has to be
  // released after it.
  auto queue = session->queue();
  // A callback that took the test's closure just before has finished.
  queue->sync([] {});
  // Drops only this object's reference. A TestPairListener that was given the session through
  // answer() keeps its own until it is changed or destroyed.
  session.reset();
  hosttest::releaseQueue(std::move(queue));
}

// Uses the onPairAccepted slot, so it replaces a closure set there before, and a later
// onPairAccepted() replaces it. Each accepted pair becomes the listener's whole list: after a
// second pairing the first pair is no longer known.
void LiveHost::storePairsWith(TestPairListener& listener) {
  onPairAccepted([&listener](MirrorPairedDevice device, const MirrorHostSession::PairStoredReply& reply) {
    listener.listenFor({std::move(device)});
    // Asked for after listenFor(), which moves to a new port and returns once it is listening.
    // Taken earlier, the addresses would name the port just given up.
    reply(listener.addresses());
  });
}

void LiveHost::onPairAccepted(
    std::function<void(MirrorPairedDevice device, MirrorHostSession::PairStoredReply reply)> f) {
  std::lock_guard lock(relay_->mutex);
  relay_->onPairAccepted = std::move(f);
}

void LiveHost::onUnpair(std::function<void(const Bytes& pair)> f) {
  std::lock_guard lock(relay_->mutex);
  relay_->onUnpair = std::move(f);
}

void LiveHost::onTakeControl(std::function<void()> f) {
  std::lock_guard lock(relay_->mutex);
  relay_->onTakeControl = std::move(f);
}

void LiveHost::makeEncoder(
    std::function<std::shared_ptr<MirrorHostEncoding>(const MirrorEncoderSettings& settings)> f) {
  std::lock_guard lock(relay_->mutex);
  relay_->makeEncoder = std::move(f);
}

// A failed start gives nullopt and drops the reason, so tests assert on the result before they use
// it.
std::optional<MirrorSessionValues> LiveHost::start() {
  auto result = hosttest::startSession(*session, MirrorCaptureSource::mainDisplay());
  return result ? std::optional(result.value()) : std::nullopt;
}

// Converts the whole picture for each call, then reads one pixel from rows of width * 4 bytes
// without padding. In a picture 320 wide, (10, 2) starts at (2 * 320 + 10) * 4 = 2600. The fourth
// byte is left out. The caller keeps x and y inside the picture.
std::array<std::uint8_t, 3> pixelAt(const platform::DecodedPicture& picture, int x, int y) {
  platform::YuvToBgra converter;
  const Bytes bgra = converter.convert(picture);
  const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x) * 4;
  return {bgra[offset], bgra[offset + 1], bgra[offset + 2]};
}

}  // namespace velmoria::livetest
