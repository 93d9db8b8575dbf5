/*
 * Sorts error codes from sockets, the resolver and OpenSSL into the kinds callers decide on. The
 * TLS categories are tested first, since their numbers mean something only within their category,
 * and OpenSSL errors go on to tlsError, which picks out alerts. A code that matches no test
 * becomes Kind::socket.
 */
#include "VelmoriaPlatform/Net/NetError.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

namespace velmoria::platform {

namespace {
// OpenSSL reports a received alert as the reason SSL_AD_REASON_OFFSET + alert.
constexpr int alertReasonFirst = SSL_AD_REASON_OFFSET;
// An alert description is one byte, hence 255.
constexpr int alertReasonLast = SSL_AD_REASON_OFFSET + 255;

NetError tlsError(const std::error_code& error) {
  // Going through unsigned int keeps a code with its top bit set from being sign-extended into a
  // wider long.
  const unsigned long packed = static_cast<unsigned int>(error.value());
  const int reason = ERR_GET_REASON(packed);
  NetError result{NetError::Kind::tls, "TLS: " + error.message(), std::nullopt};
  if (!ERR_SYSTEM_ERROR(packed) && reason >= alertReasonFirst && reason <= alertReasonLast) {
    // With SSL_AD_REASON_OFFSET at 1000, reason 1115 gives alert 115.
    result.tlsAlert = static_cast<std::uint8_t>(reason - alertReasonFirst);
    if (reason == SSL_R_TLSV1_ALERT_UNKNOWN_PSK_IDENTITY) result.kind = NetError::Kind::unknownPskIdentity;
  }
  return result;
}
}  // namespace

NetError NetError::cancelled() {
  return NetError{Kind::cancelled, "Operation cancelled", std::nullopt};
}

NetError NetError::invalidParameters(std::string message) {
  return NetError{Kind::invalidParameters, std::move(message), std::nullopt};
}

NetError NetError::from(const std::error_code& error) {
  if (error.category() == asio::error::get_ssl_category()) return tlsError(error);
  if (error.category() == asio::ssl::error::get_stream_category()) {
    return NetError{Kind::tls, "TLS: " + error.message(), std::nullopt};
  }
  // Closing a socket or cancelling a timer or resolver ends its pending operations with this code.
  if (error == asio::error::operation_aborted) return cancelled();
  if (error == asio::error::connection_refused) {
    return NetError{Kind::connectionRefused, "Connection refused", std::nullopt};
  }
  if (error == asio::error::network_unreachable) {
    return NetError{Kind::networkUnreachable, "Network unreachable", std::nullopt};
  }
  if (error == asio::error::host_unreachable) {
    return NetError{Kind::hostUnreachable, "Host unreachable", std::nullopt};
  }
  // The category tests also catch resolver errors other than the two named.
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again ||
      error.category() == asio::error::get_addrinfo_category() ||
      error.category() == asio::error::get_netdb_category()) {
    return NetError{Kind::hostNotFound, "Host not found: " + error.message(), std::nullopt};
  }
  return NetError{Kind::socket, error.message(), std::nullopt};
}

}  // namespace velmoria::platform
