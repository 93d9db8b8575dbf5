#include "VelmoriaMirrorHost/tests/TestSupport/QuietHostServices.h"

#include "VelmoriaPlatform/TestSupport/PulseServer.h"

namespace velmoria::hosttest {

HostServices::Options quietHostServices(const std::string& display, const std::string& pulseServer) {
  testsupport::PulseServer::isolateClients();
  HostServices::Options options;
  options.display = display;
  options.pulseServer = pulseServer.empty() ? "unix:/nonexistent/velmoria-test-pulse" : pulseServer;
  return options;
}

}  // namespace velmoria::hosttest
