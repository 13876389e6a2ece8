#include "toolrun/output_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace toolrun {

namespace {
// Most runs of the tool write a few kilobytes; the first block holds them at once.
constexpr size_t firstBlock = size_t{64} << 10;
}  // namespace

OutputBuffer::OutputBuffer(OutputBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      capacity_(std::exchange(o.capacity_, 0)) {}

OutputBuffer& OutputBuffer::operator=(OutputBuffer&& o) noexcept {
  if (this != &o) {
    std::free(data_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

OutputBuffer::~OutputBuffer() { std::free(data_); }

bool OutputBuffer::makeRoom(size_t n) {
  if (roomSize() >= n) return true;
  constexpr size_t most = std::numeric_limits<size_t>::max();
  if (n > most - size_) return false;
  const size_t needed = size_ + n;
  size_t wanted = capacity_ == 0 ? firstBlock : (capacity_ > most / 2 ? most : capacity_ * 2);
  if (wanted < needed) wanted = needed;
  // Doubling keeps the number of moves small; when the system refuses that much, the growth is
  // halved until it is granted or nothing more than `needed` is asked for, so that an output
  // that fits in memory is held whole.
  for (;;) {
    if (void* grown = std::realloc(data_, wanted)) {
      data_ = static_cast<char*>(grown);
      capacity_ = wanted;
      return true;
    }
    if (wanted == needed) return false;
    const size_t smaller = capacity_ + (wanted - capacity_) / 2;
    wanted = smaller > needed ? smaller : needed;
  }
}

bool OutputBuffer::append(const char* bytes, size_t n) {
  if (n == 0) return true;
  if (!makeRoom(n)) return false;
  std::memcpy(room(), bytes, n);
  added(n);
  return true;
}

}  // namespace toolrun
