/*
 * Isolates this process's PulseAudio clients first, then replaces an empty `pulseServer` with a
 * socket path under /nonexistent; a given server is kept.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/QuietHostServices.h"

#include "VelmoriaPlatform/TestSupport/PulseServer.h"

namespace velmoria::hosttest {

HostServices::Options quietHostServices(HostServices::Options options) {
  testsupport::PulseServer::isolateClients();
  if (options.pulseServer.empty()) options.pulseServer = "unix:/nonexistent/velmoria-test-pulse";
  return options;
}

}  // namespace velmoria::hosttest
