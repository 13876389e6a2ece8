#pragma once
// An error is a value holding one line of text; the default value means success.
// The text is built where the failure happens, in the exact words the user reads,
// and is passed up unchanged.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace base {

class [[nodiscard]] Error {
 public:
  /// Success.
  Error() = default;
  /// A failure with the given text.
  static Error failure(std::string text) { return Error(std::move(text)); }

  bool failed() const { return failed_; }
  explicit operator bool() const { return failed_; }
  /// The text of a failure; empty for success.
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}
  bool failed_ = false;
  std::string text_;
};

/// A value or the error that kept it from being made. Made from an Error, that error must be
/// a failure; the value may be reached only when there is one. Either slip is a fault of the
/// program, not a failure to report, and stops it at once.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}
  Expected(Error error) : error_(std::move(error)) {
    if (!error_.failed()) std::abort();
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T take() { return std::move(value()); }
  const Error& error() const { return error_; }

 private:
  T& value() {
    if (!value_) std::abort();
    return *value_;
  }
  const T& value() const {
    if (!value_) std::abort();
    return *value_;
  }
  std::optional<T> value_;
  Error error_;
};

}  // namespace base
