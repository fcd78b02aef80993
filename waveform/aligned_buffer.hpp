#pragma once
// Sample buffers aligned for FFTW's SIMD code: a transform planned on aligned arrays is faster,
// and may only run on arrays of the same alignment.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "waveform/waveform.hpp"

namespace zr::wave {

inline constexpr std::size_t kFftAlignment = 64;

class AlignedIqBuffer {
 public:
  enum class Fill { Zero, Leave };

  explicit AlignedIqBuffer(std::size_t size, Fill fill = Fill::Zero) : size_(size) {
    if (size == 0) return;
    const std::size_t bytes =
        (size * sizeof(Iq) + kFftAlignment - 1) / kFftAlignment * kFftAlignment;
    data_.reset(static_cast<Iq*>(std::aligned_alloc(kFftAlignment, bytes)));
    if (data_ == nullptr) throw std::bad_alloc();
    if (fill == Fill::Zero) std::memset(static_cast<void*>(data_.get()), 0, size * sizeof(Iq));
  }

  Iq* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<Iq> span() { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(Iq* p) const { std::free(p); }
  };
  std::unique_ptr<Iq, Free> data_;
  std::size_t size_;
};

}  // namespace zr::wave
