#pragma once

// Telling which error a completion handed back, without rethrowing in tests.

#include <exception>

namespace velmoria::testsupport {

// True when `error` holds an `Error` (or one derived from it).
template <class Error>
bool isError(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Error&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace velmoria::testsupport
