/*
 * Turns session values into TLS parameters. Each set of values yields one key, derived from its
 * session, its secret and a label that names its version, so a new version changes the key even
 * when the other values stay. The single-value entry point goes through the list one, which keeps
 * suites and options identical.
 */
#include "VelmoriaMirror/Transport/MirrorTransport.h"

#include <string>

#include "VelmoriaPlatform/Crypto/Crypto.h"

namespace velmoria::MirrorTransport {

Bytes label(std::int64_t version) {
  // Version 3 gives "velmoria mirror/3/psk".
  Bytes text = bytesOf(labelPrefix);
  const std::string decimal = std::to_string(version);
  text.insert(text.end(), decimal.begin(), decimal.end());
  text.insert(text.end(), labelSuffix.begin(), labelSuffix.end());
  return text;
}

platform::NetPreSharedKey preSharedKey(const MirrorSessionValues& values) {
  return platform::NetPreSharedKey{
      values.session, platform::SecretBytes(platform::hkdfSha256(values.session, values.key.reveal(),
                                                                 label(values.version), 32))};
}

platform::NetParameters parameters(const MirrorSessionValues& values) {
  return parametersForList({values});
}

platform::NetParameters parametersForList(const std::vector<MirrorSessionValues>& list) {
  platform::NetParameters result;
  result.preSharedKeys.reserve(list.size());
  for (const auto& values : list) result.preSharedKeys.push_back(preSharedKey(values));
  result.cipherSuites = {chachaPolySuite, aesGcmSuite};
  result.noDelay = true;
  return result;
}

}  // namespace velmoria::MirrorTransport
