#pragma once
// A tool's standard output as the runner collects it: bytes in one block of memory that grows
// as they arrive. Growing never throws: a tool may write more than the system will give us, and
// that must make the run a failed run, not end the installer.

#include <cstddef>
#include <string_view>

namespace toolrun {

/// Owns a block of memory from the C allocator (so that a large block grows in place, or is
/// moved by the system without copying, where the allocator can do that). Moving hands the
/// block over and leaves the source empty.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  OutputBuffer(OutputBuffer&& o) noexcept;
  OutputBuffer& operator=(OutputBuffer&& o) noexcept;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer();

  /// Makes room for at least `n` more bytes after the last one, growing the block to twice its
  /// size or more; when the system refuses that, to less, down to just the `n` bytes. False
  /// when the system refuses even those; the bytes held are then unchanged.
  [[nodiscard]] bool makeRoom(size_t n);
  /// Where the next bytes go, and how many fit there. Bytes written there count once `added`.
  char* room() { return data_ + size_; }
  size_t roomSize() const { return capacity_ - size_; }
  /// Counts `n` bytes written at `room()`; `n` is at most `roomSize()`.
  void added(size_t n) { size_ += n; }
  /// `makeRoom(n)`, then copies the bytes in. False, and nothing added, when memory ran out.
  [[nodiscard]] bool append(const char* bytes, size_t n);

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  friend bool operator==(const OutputBuffer& a, std::string_view b) { return a.view() == b; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace toolrun
