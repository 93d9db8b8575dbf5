#pragma once

#include <cstdlib>
#include <memory>

namespace velmoria::platform {

// Owns a reply (or error) that xcb allocated with malloc. The one copy for
// every X layer (capture, input, clipboard).
template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
XReply<Reply> xReply(Reply* reply) {
  return XReply<Reply>(reply, &std::free);
}

}  // namespace velmoria::platform
