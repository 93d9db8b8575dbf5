#pragma once

#include "VelmoriaPlatform/Net/NetError.h"
#include "VelmoriaPlatform/Net/NetParameters.h"
#include "VelmoriaPlatform/Support/Result.h"

#include <asio/ssl/context.hpp>

#include <map>
#include <memory>

namespace velmoria::platform {

// Internal to the Net layer: the TLS 1.2 pre-shared-key context built from
// NetParameters, shared by the connections made with it (a listener's
// accepted connections share the listener's).
class NetTlsContext {
 public:
  // The context, or invalidParameters when the parameters cannot be used.
  // `client` also requires a key to offer. The context keeps its own copy of
  // the keys, wiped when it goes.
  static Result<std::shared_ptr<NetTlsContext>, NetError> make(const NetParameters& parameters, bool client);

  asio::ssl::context& context() { return context_; }

 private:
  NetTlsContext();

  static unsigned int clientKey(SSL* ssl, const char* hint, char* identity, unsigned int maxIdentityLength,
                                unsigned char* psk, unsigned int maxPskLength);
  static unsigned int serverKey(SSL* ssl, const char* identity, unsigned char* psk,
                                unsigned int maxPskLength);
  static const NetTlsContext* of(SSL* ssl);

  asio::ssl::context context_;
  NetPreSharedKey offered_;
  std::map<Bytes, SecretBytes> keysByIdentity_;
};

}  // namespace velmoria::platform
