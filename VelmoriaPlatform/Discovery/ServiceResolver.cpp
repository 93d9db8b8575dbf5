/*
 * Looks up one named service through Avahi and hands its handler a single outcome: an address with
 * host name and port, or a failure. The public methods take the loop's lock and pass to a shared
 * Core, which starts an optional timer and a client; once the client runs, it creates the
 * resolver. Whichever of client, resolver or timer reports first settles the outcome in finish(),
 * which posts a task that frees the Avahi objects and then calls the handler on the loop thread.
 */
#include "VelmoriaPlatform/Discovery/ServiceResolver.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/timeval.h>
#include <net/if.h>

#include <utility>

#include "VelmoriaPlatform/Discovery/AvahiLoop.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

namespace {

// Numeric text of an address; an IPv6 link-local one needs its interface to be dialled.
std::string addressText(const AvahiAddress& address, AvahiIfIndex interface) {
  char text[AVAHI_ADDRESS_STR_MAX] = {};
  avahi_address_snprint(text, sizeof text, &address);
  std::string result = text;
  // Link-local is fe80::/10: the first byte is 0xfe and the top two bits of the second are 10. So
  // fe80 and febf match, while fec0 does not, as 0xc0 & 0xc0 is 0xc0.
  const bool linkLocal = address.proto == AVAHI_PROTO_INET6 && address.data.ipv6.address[0] == 0xfe &&
                         (address.data.ipv6.address[1] & 0xc0) == 0x80;
  char name[IF_NAMESIZE] = {};
  // A negative index means no particular interface. On eth0, fe80::1 becomes "fe80::1%eth0"; if
  // the index has no name any more, the address goes out without a scope.
  if (linkLocal && interface >= 0 && if_indextoname(static_cast<unsigned>(interface), name)) {
    result += "%";
    result += name;
  }
  return result;
}

}  // namespace

// Everything here runs under the loop's lock. Avahi callbacks get the Core as
// user data; it frees its Avahi objects under that lock before it goes (in
// cancel() or, at the latest, in its destructor), and Avahi calls back only
// under the lock, so no callback ever finds it gone.
struct ServiceResolver::Core : std::enable_shared_from_this<Core> {
  Core(std::shared_ptr<AvahiLoop> loop, std::string name, std::string type, std::string domain,
       std::chrono::milliseconds timeout)
      : loop(std::move(loop)),
        name(std::move(name)),
        type(std::move(type)),
        domain(std::move(domain)),
        timeout(timeout) {}

  void start(Handler newHandler) {
    if (started) return;
    started = true;
    handler = std::move(newHandler);
    // Zero or a negative timeout means no time limit. The timer is set before the client is made,
    // so the limit also covers reaching the daemon.
    if (timeout.count() > 0) {
      struct timeval deadline {};
      avahi_elapse_time(&deadline, static_cast<unsigned>(timeout.count()), 0);
      timer = loop->poll()->timeout_new(loop->poll(), &deadline, &Core::onTimeout, this);
    }
    int error = 0;
    // Calls onClient at once, with this thread holding the lock.
    client = avahi_client_new(loop->poll(), AvahiClientFlags(0), &Core::onClient, this, &error);
    if (client == nullptr) finish(avahiFailure(error, "Cannot look up " + name));
  }

  void cancel() {
    // A task that finish() has already queued sees this flag and returns without calling the
    // handler.
    cancelled = true;
    handler = nullptr;
    release();
  }

  void release() {
    // The resolver goes before its client, since freeing a client also frees the resolvers made on
    // it. Nulling each pointer lets release() run again from the destructor.
    if (resolver != nullptr) avahi_service_resolver_free(resolver);
    resolver = nullptr;
    if (client != nullptr) avahi_client_free(client);
    client = nullptr;
    if (timer != nullptr) loop->poll()->timeout_free(timer);
    timer = nullptr;
  }

  // Delivered from a task of its own rather than from inside Avahi's
  // dispatch, so the handler may cancel or destroy the resolver.
  void finish(Outcome outcome) {
    // The first outcome wins: an answer that arrives after the timeout was reported, or a second
    // address, is dropped.
    if (finished) return;
    finished = true;
    if (const auto* failure = std::get_if<DiscoveryFailure>(&outcome)) {
      Logger("discovery").info(failure->message);
    }
    // `self` keeps the Core alive until the task has run, even if the ServiceResolver is gone by
    // then.
    loop->post([self = shared_from_this(), outcome = std::move(outcome)] {
      if (self->cancelled) return;
      self->release();
      // Moved to a local because the handler may call cancel(), which clears the member; the
      // function being run must outlive that.
      Handler current = std::move(self->handler);
      self->handler = nullptr;
      if (current) current(outcome);
    });
  }

  // The first call comes from inside avahi_client_new, before `client` is assigned, so this uses
  // the `avahi` argument instead.
  static void onClient(AvahiClient* avahi, AvahiClientState state, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (core->finished || core->cancelled) return;
    if (state == AVAHI_CLIENT_FAILURE) {
      core->finish(avahiFailure(avahi_client_errno(avahi), "Looking up " + core->name + " ended"));
    } else if (state == AVAHI_CLIENT_S_RUNNING && core->resolver == nullptr) {
      core->resolver = avahi_service_resolver_new(
          avahi, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, core->name.c_str(), core->type.c_str(),
          core->domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &Core::onResolved, core);
      if (core->resolver == nullptr) {
        core->finish(avahiFailure(avahi_client_errno(avahi), "Cannot look up " + core->name));
      }
    }
  }

  static void onResolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char*, const char*, const char*,
                         const char* hostName, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                         AvahiLookupResultFlags, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (core->finished || core->cancelled) return;
    // Avahi reports one address per event, so the result holds exactly one.
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
      core->finish(
          ResolvedService{hostName != nullptr ? hostName : "", {addressText(*address, interface)}, port});
    } else {
      // The event carries no error code; it is read from the client.
      AvahiClient* avahi = avahi_service_resolver_get_client(resolver);
      core->finish(avahiFailure(avahi_client_errno(avahi), "Cannot look up " + core->name));
    }
  }

  static void onTimeout(AvahiTimeout*, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (core->finished || core->cancelled) return;
    core->finish(DiscoveryFailure{DiscoveryFailure::Reason::timedOut,
                                  "Nothing answered for " + core->name + " in time"});
  }

  ~Core() {
    // The last reference may go on any thread. The lock is released at the end of this body,
    // before the `loop` member lets go of the loop.
    AvahiLoop::Lock lock(*loop);
    release();
  }

  const std::shared_ptr<AvahiLoop> loop;
  const std::string name;
  const std::string type;
  const std::string domain;
  const std::chrono::milliseconds timeout;
  Handler handler;
  AvahiClient* client = nullptr;
  AvahiServiceResolver* resolver = nullptr;
  AvahiTimeout* timer = nullptr;
  bool started = false;
  // Set once an outcome is settled, though the handler may still be waiting for its task;
  // `cancelled` is what silences that task.
  bool finished = false;
  bool cancelled = false;
};

ServiceResolver::ServiceResolver(std::shared_ptr<AvahiLoop> loop, std::string name, std::string type,
                                 std::string domain, std::chrono::milliseconds timeout)
    : core_(std::make_shared<Core>(std::move(loop), std::move(name), std::move(type), std::move(domain),
                                   timeout)) {}

ServiceResolver::~ServiceResolver() {
  cancel();
}

void ServiceResolver::start(Handler handler) {
  // The handler's task needs this lock too, so the handler never runs inside start(), even when
  // the lookup fails at once.
  AvahiLoop::Lock lock(*core_->loop);
  core_->start(std::move(handler));
}

void ServiceResolver::cancel() {
  // From another thread this waits for a running handler to return; from the handler itself the
  // lock is already held and is not taken again.
  AvahiLoop::Lock lock(*core_->loop);
  core_->cancel();
}

}  // namespace velmoria::platform
