/*
 * Turns modulation codes into SymbolMapper objects: the 1024-QAM code gets a built-in square
 * mapper, codes that liquid_scheme knows are wrapped in a LiquidMapper owning a liquid-dsp modem,
 * and any other code yields null.
 */
#include "waveform/constellation.hpp"

#include <liquid/liquid.h>

#include <vector>

#include "waveform/gen_signal_wave.h"

namespace zr::wave {
namespace {

class LiquidMapper final : public SymbolMapper {
 public:
  // The mapper owns the modem and destroys it once; copying is deleted so that no two objects free
  // the same modem.
  explicit LiquidMapper(modulation_scheme scheme) : modem_(modemcf_create(scheme)) {}
  ~LiquidMapper() override { modemcf_destroy(modem_); }
  LiquidMapper(const LiquidMapper&) = delete;
  LiquidMapper& operator=(const LiquidMapper&) = delete;

  unsigned bits_per_symbol() const override { return modemcf_get_bps(modem_); }
  // The modem carries state between calls, so differential schemes depend on earlier symbols and
  // map cannot be const.
  Iq map(unsigned symbol) override {
    liquid_float_complex point{};
    modemcf_modulate(modem_, symbol, &point);
    return {point.real(), point.imag()};
  }

 private:
  modemcf modem_;
};

// 32 x 32 points, each axis Gray coded from its 5 bits.
class Qam1024Mapper final : public SymbolMapper {
 public:
  unsigned bits_per_symbol() const override { return 10; }
  Iq map(unsigned symbol) override {
    return {level(symbol >> 5), level(symbol & 31u)};
  }

 private:
  static float level(unsigned gray) {
    unsigned binary = gray;
    // Gray to binary by xoring shifts of 1, 2 and 4, which covers 5 bits: gray 3 gives 3^1 = 2,
    // further shifts leave 2, so the level is 2·2 − 31 = −27.
    for (unsigned shift = 1; shift < 5; shift <<= 1) binary ^= binary >> shift;
    // Levels are the odd integers from −31 to 31, not scaled to unit power.
    return static_cast<float>(2 * static_cast<int>(binary) - 31);
  }
};

bool liquid_scheme(std::uint32_t code, modulation_scheme& scheme) {
  switch (code) {
    case kModulationOok:
      scheme = LIQUID_MODEM_OOK;
      return true;
    case kModulationBpsk:
      scheme = LIQUID_MODEM_BPSK;
      return true;
    case kModulationDbpsk:
      scheme = LIQUID_MODEM_DPSK2;
      return true;
    case kModulationQpsk:
      scheme = LIQUID_MODEM_QPSK;
      return true;
    case kModulationDqpsk:
      scheme = LIQUID_MODEM_DPSK4;
      return true;
    case kModulationPi4Dqpsk:
      scheme = LIQUID_MODEM_PI4DQPSK;
      return true;
    case kModulationQam4:
      scheme = LIQUID_MODEM_QAM4;
      return true;
    case kModulationPsk8:
      scheme = LIQUID_MODEM_PSK8;
      return true;
    case kModulationD8psk:
      scheme = LIQUID_MODEM_DPSK8;
      return true;
    case kModulationQam16:
      scheme = LIQUID_MODEM_QAM16;
      return true;
    case kModulationApsk16:
      scheme = LIQUID_MODEM_APSK16;
      return true;
    case kModulationQam64:
      scheme = LIQUID_MODEM_QAM64;
      return true;
    case kModulationQam256:
      scheme = LIQUID_MODEM_QAM256;
      return true;
    case kModulationAsk2:
      scheme = LIQUID_MODEM_ASK2;
      return true;
    case kModulationAsk4:
      scheme = LIQUID_MODEM_ASK4;
      return true;
    case kModulationAsk8:
      scheme = LIQUID_MODEM_ASK8;
      return true;
    case kModulationAsk16:
      scheme = LIQUID_MODEM_ASK16;
      return true;
    case kModulationApsk8:
      scheme = LIQUID_MODEM_APSK8;
      return true;
    default: return false;
  }
}

}  // namespace

std::unique_ptr<SymbolMapper> SymbolMapper::create(std::uint32_t code) {
  // Checked first because liquid_scheme has no case for it.
  if (code == kModulationQam1024) return std::make_unique<Qam1024Mapper>();
  modulation_scheme scheme = LIQUID_MODEM_UNKNOWN;
  if (!liquid_scheme(code, scheme)) return nullptr;
  return std::make_unique<LiquidMapper>(scheme);
}

}  // namespace zr::wave
