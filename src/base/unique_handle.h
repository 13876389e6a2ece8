#pragma once
// One owner for every handle of the system or of a library: file descriptors, Win32 handles,
// curl handles, zlib streams. What differs between them is said by a traits type:
//
//   struct Traits {
//     using type = ...;                  // the handle as the API passes it
//     static type invalid();             // the "no handle" value a new owner holds
//     static bool valid(type h);         // false for every "no handle" value of the API
//     static void close(type h);         // releases a valid handle; its errors are ignored
//   };
//
// The owner closes its handle when it goes away or takes another, so a handle is released on
// every way out of the code that opened it, in reverse order of opening.

#include <utility>

namespace base {

template <class Traits>
class UniqueHandle {
 public:
  using type = typename Traits::type;

  UniqueHandle() = default;
  explicit UniqueHandle(type h) : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  type get() const { return h_; }
  bool valid() const { return Traits::valid(h_); }
  explicit operator bool() const { return valid(); }
  /// Gives up ownership without closing.
  type release() { return std::exchange(h_, Traits::invalid()); }
  /// Closes the current handle, if any, and takes `h`.
  void reset(type h = Traits::invalid()) {
    type old = std::exchange(h_, h);
    if (Traits::valid(old)) Traits::close(old);
  }

 private:
  type h_ = Traits::invalid();
};

/// The traits of a handle that is a pointer, null for none, released by `Release(p)`: the
/// common case of library objects (an EVP context, memory the system allocated for a text).
template <class T, auto Release>
struct PointerTraits {
  using type = T*;
  static type invalid() { return nullptr; }
  static bool valid(type p) { return p != nullptr; }
  static void close(type p) { Release(p); }
};

}  // namespace base
