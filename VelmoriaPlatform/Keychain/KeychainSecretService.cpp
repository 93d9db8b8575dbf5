#include "VelmoriaPlatform/Keychain/KeychainSecretService.h"

#include "VelmoriaPlatform/Keychain/KeychainPrompts.h"

// libsecret asks every question through its service's prompt functions; a
// service type of our own overrides them to tell when a question begins
// and ends. The items and collections a call finds use the service that
// found them, so their questions come here too.
struct VelmoriaKeychainService {
  SecretService parent;
  const velmoria::platform::KeychainPrompts* prompts;
};

struct VelmoriaKeychainServiceClass {
  SecretServiceClass parent;
};

G_DEFINE_TYPE(VelmoriaKeychainService, velmoria_keychain_service, SECRET_TYPE_SERVICE)

namespace velmoria::platform {
namespace {

const KeychainPrompts* promptsOf(SecretService* service) {
  return reinterpret_cast<VelmoriaKeychainService*>(service)->prompts;
}

SecretServiceClass* parentClass() {
  return SECRET_SERVICE_CLASS(velmoria_keychain_service_parent_class);
}

void tellAsking(const KeychainPrompts* prompts, bool asking) {
  if (prompts != nullptr) prompts->tell(asking);
}

GVariant* promptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                     const GVariantType* returnType, GError** error) {
  const KeychainPrompts* prompts = promptsOf(self);
  tellAsking(prompts, true);
  GVariant* result = parentClass()->prompt_sync(self, prompt, cancellable, returnType, error);
  tellAsking(prompts, false);
  return result;
}

// What the asynchronous question hands on to its caller once it is over.
struct PromptCaller {
  const KeychainPrompts* prompts;
  GAsyncReadyCallback callback;
  gpointer data;
};

void promptEnded(GObject* source, GAsyncResult* result, gpointer data) {
  auto* caller = static_cast<PromptCaller*>(data);
  tellAsking(caller->prompts, false);
  caller->callback(source, result, caller->data);
  delete caller;
}

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  const KeychainPrompts* prompts = promptsOf(self);
  tellAsking(prompts, true);
  parentClass()->prompt_async(self, prompt, returnType, cancellable, promptEnded,
                              new PromptCaller{prompts, callback, data});
}

}  // namespace

SecretService* openKeychainSecretService(const KeychainPrompts* prompts, GCancellable* cancellable,
                                         GError** error) {
  SecretService* service = secret_service_open_sync(velmoria_keychain_service_get_type(), nullptr,
                                                    SECRET_SERVICE_OPEN_SESSION, cancellable, error);
  if (service != nullptr) reinterpret_cast<VelmoriaKeychainService*>(service)->prompts = prompts;
  return service;
}

}  // namespace velmoria::platform

static void velmoria_keychain_service_init(VelmoriaKeychainService* self) {
  self->prompts = nullptr;
}

static void velmoria_keychain_service_class_init(VelmoriaKeychainServiceClass* klass) {
  SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
  service->prompt_sync = velmoria::platform::promptSync;
  service->prompt_async = velmoria::platform::promptAsync;
}
