#include "waveform/inverse_fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "waveform/aligned_buffer.hpp"

namespace zr::wave {

struct FftPlan {
  std::size_t size;
  bool in_place;
  bool aligned;
  fftwf_plan plan;
};

namespace {

// Enough for the few sizes one waveform uses (OFDM symbol, noise or multitone period); a plan of
// a large size holds its twiddle factors, so the cache stays small.
constexpr std::size_t kCachedPlans = 4;

std::mutex& planner_mutex() {
  static std::mutex mutex;
  return mutex;
}

fftwf_complex* as_fftw(Iq* data) { return reinterpret_cast<fftwf_complex*>(data); }

bool simd_aligned(const Iq* data) {
  return reinterpret_cast<std::uintptr_t>(data) % kFftAlignment == 0;
}

// Called with the planner lock held. FFTW_ESTIMATE leaves the arrays untouched while planning.
// A plan for aligned arrays may use FFTW's SIMD code, which is faster to plan and to run (about
// a third of the time at 10 million points); FFTW_UNALIGNED lets a plan run on any arrays.
std::shared_ptr<const FftPlan> make_plan(std::size_t size, bool in_place, bool aligned) {
  AlignedIqBuffer a(size, AlignedIqBuffer::Fill::kLeave);
  AlignedIqBuffer b(in_place ? 0 : size, AlignedIqBuffer::Fill::kLeave);
  Iq* out = in_place ? a.data() : b.data();
  fftwf_plan plan =
      fftwf_plan_dft_1d(static_cast<int>(size), as_fftw(a.data()), as_fftw(out), FFTW_BACKWARD,
                        FFTW_ESTIMATE | (aligned ? 0u : FFTW_UNALIGNED));
  // The last holder may be a caller's transform that outlives the cache entry.
  return std::shared_ptr<const FftPlan>(new FftPlan{size, in_place, aligned, plan},
                                        [](const FftPlan* p) {
                                          std::lock_guard lock(planner_mutex());
                                          fftwf_destroy_plan(p->plan);
                                          delete p;
                                        });
}

// Most recently used first.
std::vector<std::shared_ptr<const FftPlan>>& cached_plans() {
  static auto* plans = new std::vector<std::shared_ptr<const FftPlan>>();
  return *plans;
}

std::shared_ptr<const FftPlan> acquire_plan(std::size_t size, bool in_place, bool aligned) {
  std::shared_ptr<const FftPlan> evicted;  // destroyed after the lock is released
  std::lock_guard lock(planner_mutex());
  auto& plans = cached_plans();
  auto found = std::find_if(plans.begin(), plans.end(), [&](const auto& p) {
    return p->size == size && p->in_place == in_place && p->aligned == aligned;
  });
  std::shared_ptr<const FftPlan> plan;
  if (found != plans.end()) {
    plan = *found;
    plans.erase(found);
  } else {
    plan = make_plan(size, in_place, aligned);
    if (plans.size() == kCachedPlans) {
      evicted = std::move(plans.back());
      plans.pop_back();
    }
  }
  plans.insert(plans.begin(), plan);
  return plan;
}

}  // namespace

InverseFft::InverseFft(std::size_t size) : size_(size) {}

InverseFft::~InverseFft() = default;

void InverseFft::run(std::span<Iq> spectrum, std::span<Iq> time) {
  const bool in_place = spectrum.data() == time.data();
  const bool aligned = simd_aligned(spectrum.data()) && simd_aligned(time.data());
  auto& plan = in_place ? plan_in_place_ : plan_;
  if (plan == nullptr || plan->aligned != aligned) plan = acquire_plan(size_, in_place, aligned);
  fftwf_execute_dft(plan->plan, as_fftw(spectrum.data()), as_fftw(time.data()));
}

}  // namespace zr::wave
