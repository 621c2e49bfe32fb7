#include "engine/show/Blend.h"

#include "engine/frame/PaletteLookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

namespace tw {
namespace {

// Rows of frames as 32-bit pixels: a 32-bit frame's own rows, an 8-bit
// frame's looked up into a scratch row.
class RowReader {
 public:
  explicit RowReader(const uint32* palette32) : lookup_(palette32) {}
  const uint32* row(const Frame& f, int32 y, uint32* scratch) const {
    const FrameGeometry& g = f.geometry();
    const uint8* row = f.pixels() + size_t(y) * size_t(g.rowBytes());
    if (g.pixelMode == 2) return reinterpret_cast<const uint32*>(row);
    lookup_.row(row, g.width, scratch);
    return scratch;
  }

 private:
  PaletteLookup lookup_;
};

// Bytes of a and b mixed: a + round((b − a) × m / 32768), with the rounding
// of a rounding multiply-high, (x y + 2^14) >> 15; every path gives the same
// bytes.
inline uint8 mixOne(int a, int b, int m) { return uint8(a + (((b - a) * m + 16384) >> 15)); }

__attribute__((target("avx2"))) void mixBytesAvx2(const uint8* a, const uint8* b, uint8* out, size_t n,
                                                  int m) {
  size_t i = 0;
  const __m256i low = _mm256_set1_epi16(0x00FF), weight = _mm256_set1_epi16(short(m));
  for (; i + 32 <= n; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    // The even and the odd bytes as 16-bit values, masked and shifted
    // rather than shuffled (the shuffles, on one port, were the bottleneck).
    const __m256i ae = _mm256_and_si256(va, low), ao = _mm256_srli_epi16(va, 8);
    const __m256i be = _mm256_and_si256(vb, low), bo = _mm256_srli_epi16(vb, 8);
    const __m256i re = _mm256_add_epi16(ae, _mm256_mulhrs_epi16(_mm256_sub_epi16(be, ae), weight));
    const __m256i ro = _mm256_add_epi16(ao, _mm256_mulhrs_epi16(_mm256_sub_epi16(bo, ao), weight));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(re, _mm256_slli_epi16(ro, 8)));
  }
  for (; i < n; ++i) out[i] = mixOne(a[i], b[i], m);
}

void mixBytes(const uint8* a, const uint8* b, uint8* out, size_t n, int m) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return mixBytesAvx2(a, b, out, n, m);
  for (size_t i = 0; i < n; ++i) out[i] = mixOne(a[i], b[i], m);
}

}  // namespace

void blendFrames(const Frame& a, const Frame& b, const uint32* palette32, double mix, Frame* out) {
  const FrameGeometry& g = a.geometry();
  const int w = int(std::min(32767L, std::lround(std::clamp(mix, 0.0, 1.0) * 32768)));
  // Rows of 8-bit frames, looked up; kept from frame to frame.
  thread_local std::vector<uint32> sa, sb;
  if (sa.size() < size_t(g.width)) sa.resize(size_t(g.width)), sb.resize(size_t(g.width));
  const RowReader rows(palette32);
  for (int32 y = 0; y < g.height; ++y) {
    const uint32* ra = rows.row(a, y, sa.data());
    const uint32* rb = rows.row(b, y, sb.data());
    uint8* ro = out->pixels() + size_t(y) * size_t(out->geometry().rowBytes());
    mixBytes(reinterpret_cast<const uint8*>(ra), reinterpret_cast<const uint8*>(rb), ro, size_t(g.width) * 4,
             w);
  }
}

void toRgb32(const Frame& src, const uint32* palette32, Frame* out) {
  const FrameGeometry& g = src.geometry();
  const RowReader rows(palette32);
  for (int32 y = 0; y < g.height; ++y) {
    uint32* ro = reinterpret_cast<uint32*>(out->pixels() + size_t(y) * size_t(out->geometry().rowBytes()));
    const uint32* r = rows.row(src, y, ro);
    if (r != ro) std::memcpy(ro, r, size_t(g.width) * 4);
  }
}

}  // namespace tw
