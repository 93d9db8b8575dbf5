/*
 * Turns NetParameters into an OpenSSL context restricted to TLS 1.2 with pre-shared keys. make()
 * checks the keys, translates the suite numbers and stores a pointer to the new object in the
 * SSL_CTX. During a handshake OpenSSL calls clientKey() or serverKey(), which find their way back
 * through that pointer with of() and copy out a key.
 */
#include "VelmoriaPlatform/Net/NetTlsContext.h"
#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace velmoria::platform {

namespace {
int contextIndex() {
  // The slot number is shared by the whole process; the static initialiser reserves it once, even
  // when several threads get here together.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::optional<NetError> checkKey(const NetPreSharedKey& key) {
  // OpenSSL hands identities around as C strings: a zero byte would cut one short.
  if (key.identity.empty() || key.identity.size() > PSK_MAX_IDENTITY_LEN) {
    return NetError::invalidParameters("Pre-shared-key identity must be 1 to 256 bytes");
  }
  if (std::find(key.identity.begin(), key.identity.end(), 0) != key.identity.end()) {
    return NetError::invalidParameters("Pre-shared-key identity holds a zero byte");
  }
  if (key.key.empty() || key.key.size() > PSK_MAX_PSK_LEN) {
    return NetError::invalidParameters("Pre-shared key must be 1 to 512 bytes");
  }
  return std::nullopt;
}

// The OpenSSL cipher list for IANA suite numbers, in the given order.
std::variant<std::string, NetError> cipherList(SSL_CTX* context, const std::vector<std::uint16_t>& suites) {
  if (suites.empty()) return NetError::invalidParameters("No cipher suite given");
  // SSL_CIPHER_find() wants a session, so a throwaway one is made from the context.
  std::unique_ptr<SSL, decltype(&SSL_free)> probe(SSL_new(context), &SSL_free);
  if (!probe) return NetError{NetError::Kind::tls, "TLS: cannot create a session", std::nullopt};
  std::string list;
  for (std::uint16_t suite : suites) {
    // The number goes in as two bytes, high one first: 0xCCAC becomes {0xCC, 0xAC}.
    const unsigned char id[2] = {static_cast<unsigned char>(suite >> 8), static_cast<unsigned char>(suite)};
    const SSL_CIPHER* cipher = SSL_CIPHER_find(probe.get(), id);
    if (!cipher) return NetError::invalidParameters("Unknown cipher suite " + std::to_string(suite));
    // Names are joined by colons: 0xCCAC, 0x00A8 gives
    // "ECDHE-PSK-CHACHA20-POLY1305:PSK-AES128-GCM-SHA256".
    if (!list.empty()) list += ':';
    list += SSL_CIPHER_get_name(cipher);
  }
  return list;
}
}  // namespace

NetTlsContext::NetTlsContext() : context_(asio::ssl::context::tls) {}

Result<std::shared_ptr<NetTlsContext>, NetError> NetTlsContext::make(const NetParameters& parameters,
                                                                     bool client) {
  using Made = Result<std::shared_ptr<NetTlsContext>, NetError>;
  for (const auto& key : parameters.preSharedKeys) {
    if (auto error = checkKey(key)) return Made::failure(*error);
  }
  // A server may have an empty list; it then finds no key for any identity and refuses every
  // handshake.
  if (client && parameters.preSharedKeys.empty())
    return Made::failure(NetError::invalidParameters("No pre-shared key to offer"));

  std::shared_ptr<NetTlsContext> tls(new NetTlsContext());
  SSL_CTX* context = tls->context_.native_handle();
  auto list = cipherList(context, parameters.cipherSuites);
  if (auto* error = std::get_if<NetError>(&list)) return Made::failure(*error);
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(context, std::get<std::string>(list).c_str()) != 1) {
    return Made::failure(
        NetError{NetError::Kind::tls, "TLS: cannot apply the version or cipher suites", std::nullopt});
  }
  // The server's suite order decides, not the client's. Without tickets and without the session
  // cache below there is no resumption, so each connection runs a full handshake and asks for its
  // key.
  SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  // There are no certificates to check; knowing the key is what authenticates the peer.
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);

  if (!parameters.preSharedKeys.empty()) tls->offered_ = parameters.preSharedKeys.front();
  // emplace() leaves an existing entry alone, which is what makes the first key win for a repeated
  // identity.
  for (const auto& key : parameters.preSharedKeys) tls->keysByIdentity_.emplace(key.identity, key.key);
  // A plain pointer without ownership: this object must outlive the handshakes of sessions made
  // from its context.
  SSL_CTX_set_ex_data(context, contextIndex(), tls.get());
  SSL_CTX_set_psk_client_callback(context, &NetTlsContext::clientKey);
  SSL_CTX_set_psk_server_callback(context, &NetTlsContext::serverKey);
  return Made::success(std::move(tls));
}

const NetTlsContext* NetTlsContext::of(SSL* ssl) {
  return static_cast<const NetTlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
}

unsigned int NetTlsContext::clientKey(SSL* ssl, const char* /*hint*/, char* identity,
                                      unsigned int maxIdentityLength, unsigned char* psk,
                                      unsigned int maxPskLength) {
  const NetTlsContext* tls = of(ssl);
  // 0 means no key, which ends the handshake. Both callbacks are installed whatever the role, so a
  // context without keys has an empty offered_.
  if (!tls || tls->offered_.identity.empty()) return 0;
  const auto& offered = tls->offered_;
  // Checked before anything is copied, since the buffers belong to OpenSSL.
  if (offered.identity.size() > maxIdentityLength || offered.key.size() > maxPskLength) return 0;
  std::memcpy(identity, offered.identity.data(), offered.identity.size());
  identity[offered.identity.size()] = '\0';  // the buffer holds maxIdentityLength + 1 bytes
  std::memcpy(psk, offered.key.reveal().data(), offered.key.size());
  return static_cast<unsigned int>(offered.key.size());
}

unsigned int NetTlsContext::serverKey(SSL* ssl, const char* identity, unsigned char* psk,
                                      unsigned int maxPskLength) {
  const NetTlsContext* tls = of(ssl);
  if (!tls || !identity) return 0;
  const auto* begin = reinterpret_cast<const std::uint8_t*>(identity);
  // The identity arrives as a C string, so its length is found by the terminator. checkKey() bans
  // zero bytes so that a stored identity can match in full.
  Bytes wanted(begin, begin + std::strlen(identity));
  auto found = tls->keysByIdentity_.find(wanted);
  // Returning 0 makes OpenSSL answer with the alert unknown_psk_identity.
  if (found == tls->keysByIdentity_.end() || found->second.size() > maxPskLength) return 0;
  std::memcpy(psk, found->second.reveal().data(), found->second.size());
  return static_cast<unsigned int>(found->second.size());
}

}  // namespace velmoria::platform
