#include "VelmoriaPlatform/Discovery/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>

#include <utility>

#include "VelmoriaPlatform/Discovery/AvahiLoop.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

// Everything here runs under the loop's lock. Avahi callbacks get the Core as
// user data; it frees its Avahi objects under that lock before it goes (in
// cancel() or, at the latest, in its destructor), and Avahi calls back only
// under the lock, so no callback ever finds it gone.
struct ServiceAdvertiser::Core : std::enable_shared_from_this<Core> {
  Core(std::shared_ptr<AvahiLoop> loop, std::string name, std::string type, std::uint16_t port)
      : loop(std::move(loop)), name(std::move(name)), type(std::move(type)), port(port) {}

  void start(Handler newHandler) {
    if (started) return;
    started = true;
    handler = std::move(newHandler);
    int error = 0;
    // Calls onClient at once, with this thread holding the lock.
    client = avahi_client_new(loop->poll(), AvahiClientFlags(0), &Core::onClient, this, &error);
    if (client == nullptr) report(avahiFailure(error, "Cannot advertise " + name));
  }

  void cancel() {
    cancelled = true;
    handler = nullptr;
    release();
  }

  void release() {
    if (group != nullptr) avahi_entry_group_free(group);
    group = nullptr;
    if (client != nullptr) avahi_client_free(client);
    client = nullptr;
  }

  // Delivered from a task of its own rather than from inside Avahi's
  // dispatch, so the handler may cancel or destroy the advertiser.
  void report(std::optional<DiscoveryFailure> failure) {
    if (finished) return;
    if (failure) Logger("discovery").warning(failure->message);
    const bool final = failure.has_value();
    finished = final;
    loop->post([self = shared_from_this(), failure = std::move(failure), final] {
      if (self->cancelled) return;
      if (final) self->release();
      Handler current = self->handler;
      if (final) self->handler = nullptr;
      if (current) current(failure);
    });
  }

  void addService(AvahiClient* avahi) {
    if (group == nullptr) {
      group = avahi_entry_group_new(avahi, &Core::onGroup, this);
      if (group == nullptr) {
        report(avahiFailure(avahi_client_errno(avahi), "Cannot advertise " + name));
        return;
      }
    }
    if (!avahi_entry_group_is_empty(group)) return;
    int error =
        avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                             name.c_str(), type.c_str(), nullptr, nullptr, port, nullptr);
    if (error == 0) error = avahi_entry_group_commit(group);
    if (error < 0) report(avahiFailure(error, "Cannot advertise " + name));
  }

  static void onClient(AvahiClient* avahi, AvahiClientState state, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (core->finished || core->cancelled) return;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        core->addService(avahi);
        break;
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        // The daemon is (re)registering its host name; the service is added
        // again once it runs.
        if (core->group != nullptr) avahi_entry_group_reset(core->group);
        break;
      case AVAHI_CLIENT_FAILURE:
        core->report(avahiFailure(avahi_client_errno(avahi), "Advertising " + core->name + " ended"));
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (core->finished || core->cancelled) return;
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        core->report(std::nullopt);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        core->report(avahiFailure(AVAHI_ERR_COLLISION, "Cannot advertise " + core->name));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        core->report(avahiFailure(avahi_client_errno(avahi_entry_group_get_client(group)),
                                  "Cannot advertise " + core->name));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  ~Core() {
    AvahiLoop::Lock lock(*loop);
    release();
  }

  const std::shared_ptr<AvahiLoop> loop;
  const std::string name;
  const std::string type;
  const std::uint16_t port;
  Handler handler;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  bool started = false;
  bool finished = false;
  bool cancelled = false;
};

ServiceAdvertiser::ServiceAdvertiser(std::shared_ptr<AvahiLoop> loop, std::string name, std::string type,
                                     std::uint16_t port)
    : core_(std::make_shared<Core>(std::move(loop), std::move(name), std::move(type), port)) {}

ServiceAdvertiser::~ServiceAdvertiser() {
  cancel();
}

void ServiceAdvertiser::start(Handler handler) {
  AvahiLoop::Lock lock(*core_->loop);
  core_->start(std::move(handler));
}

void ServiceAdvertiser::cancel() {
  AvahiLoop::Lock lock(*core_->loop);
  core_->cancel();
}

}  // namespace velmoria::platform
