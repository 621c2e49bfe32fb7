#include "engine/frame/PaletteLookup.h"

#include <array>
#include <cstddef>

#include <immintrin.h>

namespace tw {
namespace {

// Asked after the processor's features are read: a static initialiser may
// run before the runtime's own.
bool vbmiAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
}
const bool kVbmi = vbmiAvailable();

// 64 indices at a time: each byte plane looked up by two byte permutes (half
// the table each; bit 7 chooses), then the four planes interleaved back into
// pixels by unpacks. The unpacks work within 128-bit lanes, so the indices
// are first put in the order that makes the pixels come out in theirs:
// position 16k + 4j + t takes index 16j + 4k + t.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void lookUpVbmi(const uint8* index, int32 n,
                                                                       const uint8 (&planes)[4][256],
                                                                       const uint32* colours, uint32* out) {
  alignas(64) static const auto order = [] {
    std::array<uint8, 64> o{};
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j)
        for (int t = 0; t < 4; ++t) o[size_t(16 * k + 4 * j + t)] = uint8(16 * j + 4 * k + t);
    return o;
  }();
  const __m512i ord = _mm512_load_si512(order.data());
  __m512i t[4][4];
  for (int c = 0; c < 4; ++c)
    for (int q = 0; q < 4; ++q) t[c][q] = _mm512_load_si512(planes[c] + 64 * q);
  int32 x = 0;
  for (; x + 64 <= n; x += 64) {
    // (The zero-masking form: GCC 12 warns of the undefined source in the
    // plain one.)
    const __m512i v = _mm512_maskz_permutexvar_epi8(~__mmask64(0), ord, _mm512_loadu_si512(index + x));
    const __mmask64 high = _mm512_movepi8_mask(v);
    __m512i c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t[k][0], v, t[k][1]),
                                    _mm512_permutex2var_epi8(t[k][2], v, t[k][3]));
    const __m512i bgLow = _mm512_unpacklo_epi8(c[0], c[1]), bgHigh = _mm512_unpackhi_epi8(c[0], c[1]);
    const __m512i raLow = _mm512_unpacklo_epi8(c[2], c[3]), raHigh = _mm512_unpackhi_epi8(c[2], c[3]);
    _mm512_storeu_si512(out + x, _mm512_unpacklo_epi16(bgLow, raLow));
    _mm512_storeu_si512(out + x + 16, _mm512_unpackhi_epi16(bgLow, raLow));
    _mm512_storeu_si512(out + x + 32, _mm512_unpacklo_epi16(bgHigh, raHigh));
    _mm512_storeu_si512(out + x + 48, _mm512_unpackhi_epi16(bgHigh, raHigh));
  }
  for (; x < n; ++x) out[x] = colours[index[x]];
}

}  // namespace

PaletteLookup::PaletteLookup(const uint32* palette32) {
  for (int i = 0; i < 256; ++i) {
    colours_[i] = palette32[i];
    for (int c = 0; c < 4; ++c) planes_[c][i] = uint8(palette32[i] >> (8 * c));
  }
}

bool PaletteLookup::fast() { return kVbmi; }

void PaletteLookup::row(const uint8* index, int32 n, uint32* out) const {
  if (kVbmi) return lookUpVbmi(index, n, planes_, colours_, out);
  for (int32 x = 0; x < n; ++x) out[x] = colours_[index[x]];
}

}  // namespace tw
