// The simulator's fault plan text: parse it whole, then ask the plan for the effect on a few
// requests so that every parsed rule is also used.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/fault_plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto plan = zr::sim::FaultPlan::parse(text, error);
  if (plan) {
    for (std::uint32_t request = 1; request <= 4; ++request) {
      (void)plan->effect_for(request, request);
      (void)plan->effect_for(request, 0);
    }
  } else if (error.empty()) {
    __builtin_trap();  // a refused text always says why
  }
  std::string rule_error;
  (void)zr::sim::FaultPlan::parse_rule(text, rule_error);
  return 0;
}
