/*
 * Puts a fake D-Bus service on a bus: it connects, registers one object from its XML, then claims
 * the name. All of this runs on the loop thread through sync(), because GDBus delivers method
 * calls to the main context of the thread that registered the object. callMethod() passes each
 * call on to the handler, which has to answer the invocation.
 */
#include "VelmoriaPlatform/Power/tests/dbus/support/FakeBusObject.h"

#include <stdexcept>

namespace velmoria::platform::testing {
namespace {

void callMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // The registration holds the handler weakly; a call that comes after it is gone gets an error
  // reply, so the caller is not left waiting for its timeout.
  if (auto handler = static_cast<std::weak_ptr<FakeBusObject::Handler>*>(data)->lock()) {
    (*handler)(method, parameters, invocation);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "gone");
  }
}

void deleteHandler(gpointer data) {
  delete static_cast<std::weak_ptr<FakeBusObject::Handler>*>(data);
}

const GDBusInterfaceVTable kVTable = {callMethod, nullptr, nullptr, {}};

}  // namespace

FakeBusObject::FakeBusObject(const std::string& address, const Service& service, Handler handler)
    : loop_("fake-bus"), handler_(std::make_shared<Handler>(std::move(handler))) {
  loop_.sync([&] {
    connection_ = openBus(DBusBusKind::session, address);
    if (!connection_) throw std::runtime_error("the fake cannot reach its bus");
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(service.interfaceXml, &error);
    if (node == nullptr) throw std::runtime_error(error->message);
    registration_ =
        g_dbus_connection_register_object(connection_.get(), service.path, node->interfaces[0], &kVTable,
                                          new std::weak_ptr<Handler>(handler_), deleteHandler, &error);
    // The registration keeps its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    if (registration_ == 0) throw std::runtime_error(error->message);
    // The name comes last, so a client that sees it owned finds the object already in place.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", service.name, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (reply == nullptr) throw std::runtime_error(error->message);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // With DO_NOT_QUEUE a name owned by another connection gives a different result at once
    // instead of a place in line.
    if (result != 1 /* PRIMARY_OWNER */) throw std::runtime_error("the fake's name is taken");
  });
}

FakeBusObject::~FakeBusObject() {
  // Unregisters on the thread that runs the handler, so no call is in the middle of it meanwhile.
  loop_.sync([&] {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
    connection_.reset();
  });
}

}  // namespace velmoria::platform::testing
