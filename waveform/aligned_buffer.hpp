#pragma once
// Sample buffers aligned for FFTW's SIMD code: a transform planned on aligned arrays is faster,
// and may only run on arrays of the same alignment. A large buffer (a whole waveform) is laid on
// 2 MiB boundaries and offered transparent huge pages, so that its first touch costs a fault per
// 2 MiB instead of one per 4 KiB page.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "waveform/waveform.hpp"

namespace zr::wave {

inline constexpr std::size_t kFftAlignment = 64;
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

class AlignedIqBuffer {
 public:
  enum class Fill { kZero, kLeave };

  explicit AlignedIqBuffer(std::size_t size, Fill fill = Fill::kZero) : size_(size) {
    if (size == 0) return;
    const bool huge = size * sizeof(Iq) >= 2 * kHugePage;
    const std::size_t alignment = huge ? kHugePage : kFftAlignment;
    const std::size_t bytes = (size * sizeof(Iq) + alignment - 1) / alignment * alignment;
    data_.reset(static_cast<Iq*>(std::aligned_alloc(alignment, bytes)));
    if (data_ == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Only advice: where huge pages are off or none is free, the kernel uses small pages.
    if (huge) static_cast<void>(madvise(data_.get(), bytes, MADV_HUGEPAGE));
#endif
    if (fill == Fill::kZero) std::memset(static_cast<void*>(data_.get()), 0, size * sizeof(Iq));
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
