#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmoria {

// The outcome of an operation that reports through a completion: either its
// value or its typed error, never both. Synchronous calls throw their typed
// error instead; completions carry a Result so that nothing has to be
// pre-seeded by the caller and no exception crosses a queue.
template <class T, class E>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(storage_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(storage_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(storage_));
  }
  const E& error() const {
    assert(!ok());
    return std::get<1>(storage_);
  }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> index, V&& value) : storage_(index, std::forward<V>(value)) {}

  std::variant<T, E> storage_;
};

// A Result with nothing to hand back on success.
template <class E>
class Result<void, E> {
 public:
  static Result success() { return Result(); }
  static Result failure(E error) { return Result(std::move(error)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    assert(failed_);
    return *error_;
  }

 private:
  Result() = default;
  explicit Result(E error) : failed_(true), error_(std::in_place, std::move(error)) {}

  bool failed_ = false;
  std::optional<E> error_;
};

}  // namespace velmoria
