#pragma once
// An error is a value holding one line of text; the default value means success.
// The text is built where the failure happens, in the exact words the user reads,
// and is passed up unchanged.

#include <optional>
#include <string>
#include <utility>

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

/// A value or the error that kept it from being made.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}
  Expected(Error error) : error_(std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T take() { return std::move(*value_); }
  const Error& error() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};
