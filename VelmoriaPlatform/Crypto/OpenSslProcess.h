#pragma once

namespace velmoria::platform {

// Sets OpenSSL up for the process without its cleanup at exit, before any
// other call into it. A queue thread may still be ending (or finishing a
// handshake) while the process exits: after OpenSSL's exit cleanup it could
// no longer free its per-thread state, or would use what was freed. Without
// that cleanup each thread frees its own state as it ends, and what the
// process holds is released with the process. Answers whether OpenSSL took
// the setting (false when something set it up before).
bool setUpOpenSslForTheProcess();

// Every file that calls OpenSSL includes this: the set-up runs while the
// program starts, before main().
inline const bool openSslSetUp = setUpOpenSslForTheProcess();

}  // namespace velmoria::platform
