// A small program the namespace tests run inside a test-made network
// namespace (through "ip netns exec"), since one process cannot be in two.
//
//   DiscoveryProbe publish <name> <type> <port>
//     prints "registered", "failed <reason> <message>" per event; after a
//     failure it exits 1, otherwise it keeps advertising until stdin closes.
//   DiscoveryProbe resolve <name> <type> <timeout-ms>
//     prints "found <port> <host> <address>..." or "failed <reason> <message>".
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>

#include "VelmoriaPlatform/Discovery/AvahiLoop.h"
#include "VelmoriaPlatform/Discovery/ServiceAdvertiser.h"
#include "VelmoriaPlatform/Discovery/ServiceResolver.h"

using velmoria::platform::DiscoveryFailure;
using velmoria::platform::ResolvedService;
using velmoria::platform::ServiceAdvertiser;
using velmoria::platform::ServiceResolver;

namespace {

const char* reasonText(DiscoveryFailure::Reason reason) {
  switch (reason) {
    case DiscoveryFailure::Reason::unavailable:
      return "unavailable";
    case DiscoveryFailure::Reason::collision:
      return "collision";
    case DiscoveryFailure::Reason::notFound:
      return "notFound";
    case DiscoveryFailure::Reason::timedOut:
      return "timedOut";
    case DiscoveryFailure::Reason::failed:
      return "failed";
  }
  return "unknown";
}

void printFailure(const DiscoveryFailure& failure) {
  std::printf("failed %s %s\n", reasonText(failure.reason), failure.message.c_str());
  std::fflush(stdout);
}

int publish(const std::string& name, const std::string& type, int port) {
  int ended[2];
  if (pipe(ended) != 0) return 2;
  ServiceAdvertiser advertiser(velmoria::platform::AvahiLoop::create(), name, type,
                               static_cast<std::uint16_t>(port));
  advertiser.start([&](const std::optional<DiscoveryFailure>& failure) {
    if (!failure) {
      std::printf("registered\n");
      std::fflush(stdout);
      return;
    }
    printFailure(*failure);
    (void)!write(ended[1], "x", 1);
  });
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ended[0], POLLIN, 0}};
  char buffer[64];
  for (;;) {
    if (poll(fds, 2, -1) < 0) return 2;
    if (fds[1].revents != 0) return 1;
    if (fds[0].revents != 0 && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return 0;
  }
}

int resolve(const std::string& name, const std::string& type, int timeoutMs) {
  std::promise<ServiceResolver::Outcome> result;
  ServiceResolver resolver(velmoria::platform::AvahiLoop::create(), name, type, "local.",
                           std::chrono::milliseconds(timeoutMs));
  resolver.start([&](const ServiceResolver::Outcome& outcome) { result.set_value(outcome); });
  const ServiceResolver::Outcome outcome = result.get_future().get();
  if (const auto* failure = std::get_if<DiscoveryFailure>(&outcome)) {
    printFailure(*failure);
    return 1;
  }
  const auto& service = std::get<ResolvedService>(outcome);
  std::printf("found %u %s", service.port, service.hostName.c_str());
  for (const std::string& address : service.addresses) std::printf(" %s", address.c_str());
  std::printf("\n");
  return 0;
}

// The whole run; main reports what it throws.
int run(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "publish") {
    return publish(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (argc == 5 && std::string(argv[1]) == "resolve") {
    return resolve(argv[2], argv[3], std::atoi(argv[4]));
  }
  std::fprintf(stderr, "usage: %s publish|resolve <name> <type> <port|timeout-ms>\n", argv[0]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "DiscoveryProbe: %s\n", error.what());
    return 1;
  }
}
