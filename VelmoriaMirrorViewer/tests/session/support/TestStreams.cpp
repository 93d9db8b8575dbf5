/*
 * Function-local statics hold the encoded streams, so concurrent first callers wait for one
 * encoding and the returned references stay valid until the program exits.
 */
#include "VelmoriaMirrorViewer/tests/session/support/TestStreams.h"

namespace velmoria::sessiontest {

const viewertest::HevcTestStream& smallStream() {
  static const viewertest::HevcTestStream stream = viewertest::encodeTestStream(320, 240, 12, {8});
  return stream;
}

const viewertest::HevcTestStream& otherSizeStream() {
  static const viewertest::HevcTestStream stream = viewertest::encodeTestStream(256, 192, 4);
  return stream;
}

}  // namespace velmoria::sessiontest
