#include "engine/show/Blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tw {
namespace {

// Row y of the frame as 32-bit pixels: the frame's own row, or `scratch`
// filled through the palette.
const uint32* row32(const Frame& f, int32 y, const uint32* palette32, uint32* scratch) {
  const FrameGeometry& g = f.geometry();
  const uint8* row = f.pixels() + size_t(y) * size_t(g.rowBytes());
  if (g.pixelMode == 2) return reinterpret_cast<const uint32*>(row);
  for (int32 x = 0; x < g.width; ++x) scratch[x] = palette32[row[x]];
  return scratch;
}

// Bytes of a and b mixed by w / 256 (w = 0 … 256): (a (256 − w) + b w + 128) / 256.
void mixBytes(const uint8* a, const uint8* b, uint8* out, size_t n, int w) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i wa = _mm_set1_epi16(short(256 - w)), wb = _mm_set1_epi16(short(w));
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // The weights add up to 256, so each sum fits 16 unsigned bits.
    const __m128i lo =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)),
                                     half),
                       8);
    const __m128i hi =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)),
                                     half),
                       8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) out[i] = uint8((a[i] * (256 - w) + b[i] * w + 128) >> 8);
}

}  // namespace

void blendFrames(const Frame& a, const Frame& b, const uint32* palette32, double mix, Frame* out) {
  const FrameGeometry& g = a.geometry();
  const int w = int(std::lround(std::clamp(mix, 0.0, 1.0) * 256));
  // Rows of 8-bit frames, looked up; kept from frame to frame.
  thread_local std::vector<uint32> sa, sb;
  if (sa.size() < size_t(g.width)) sa.resize(size_t(g.width)), sb.resize(size_t(g.width));
  for (int32 y = 0; y < g.height; ++y) {
    const uint32* ra = row32(a, y, palette32, sa.data());
    const uint32* rb = row32(b, y, palette32, sb.data());
    uint8* ro = out->pixels() + size_t(y) * size_t(out->geometry().rowBytes());
    mixBytes(reinterpret_cast<const uint8*>(ra), reinterpret_cast<const uint8*>(rb), ro, size_t(g.width) * 4,
             w);
  }
}

void toRgb32(const Frame& src, const uint32* palette32, Frame* out) {
  const FrameGeometry& g = src.geometry();
  for (int32 y = 0; y < g.height; ++y) {
    uint32* ro = reinterpret_cast<uint32*>(out->pixels() + size_t(y) * size_t(out->geometry().rowBytes()));
    const uint32* r = row32(src, y, palette32, ro);
    if (r != ro) std::memcpy(ro, r, size_t(g.width) * 4);
  }
}

}  // namespace tw
