#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"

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

LiveHost::LiveHost(const std::string& display, std::optional<MirrorSessionValues> values,
                   std::optional<MirrorHostSession::Pairing> pairing)
    : LiveHost(display, Options{std::move(values), std::move(pairing), {}}) {}

LiveHost::LiveHost(const std::string& display, Options options)
    : services(hosttest::quietHostServices(display, options.pulseServer)),
      x(platform::XConnectionService::create(display)) {
  // Both of the host's permission checks, the clipboard's and the input
  // sink's, ask the test's word first.
  MirrorHostSession::Services sessionServices = MirrorHostSession::Services::of(services, x);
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
  session = MirrorHostSession::create(options.values ? *options.values : hosttest::loopbackValues(), {},
                                      std::move(poster), sessionServices);
  session->onLog = logs.sink();
  session->onEnded = [add = ended.adder()] { add(true); };
  session->pairing = std::move(options.pairing);
  session->makeEncoder = hosttest::smallSoftwareEncoder;
}

LiveHost::~LiveHost() {
  if (auto cleanup = session->stopSync()) cleanup->wait(hosttest::eventWait);
  session->queue()->sync([&] {
    session->onLog = nullptr;
    session->onEnded = nullptr;
    session->onPairAccepted = nullptr;
    session->onUnpair = nullptr;
  });
  auto queue = session->queue();
  session.reset();
  hosttest::releaseQueue(std::move(queue));
}

void LiveHost::storePairsWith(TestPairListener& listener) {
  session->onPairAccepted = [&listener](MirrorPairedDevice device, MirrorHostSession::PairStoredReply reply) {
    listener.listenFor({device});
    reply(listener.addresses());
  };
}

std::optional<MirrorSessionValues> LiveHost::start() {
  auto result = hosttest::startSession(*session, MirrorCaptureSource::mainDisplay());
  return result ? std::optional(result.value()) : std::nullopt;
}

std::array<std::uint8_t, 3> pixelAt(const platform::DecodedPicture& picture, int x, int y) {
  platform::YuvToBgra converter;
  const Bytes bgra = converter.convert(picture);
  const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x) * 4;
  return {bgra[offset], bgra[offset + 1], bgra[offset + 2]};
}

}  // namespace velmoria::livetest
