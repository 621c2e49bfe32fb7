#include "engine/show/Blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

namespace tw {
namespace {

const bool kVbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");

// Each byte of the palette's colours as a table of 256 bytes.
struct PalettePlanes {
  alignas(64) uint8 plane[4][256];
};

// 8-bit indices to 32-bit pixels, 64 at a time: each byte plane looked up by
// two byte permutes (half the table each; bit 7 chooses), then the four
// planes interleaved back into pixels by unpacks. The unpacks work within
// 128-bit lanes, so the indices are first put in the order that makes the
// pixels come out in theirs: position 16k + 4j + t takes index 16j + 4k + t.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void lookUpVbmi(const uint8* index, int32 n,
                                                                       const PalettePlanes& p,
                                                                       const uint32* palette32, uint32* out) {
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
    for (int q = 0; q < 4; ++q) t[c][q] = _mm512_load_si512(p.plane[c] + 64 * q);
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
  for (; x < n; ++x) out[x] = palette32[index[x]];
}

// Rows of frames as 32-bit pixels: a 32-bit frame's own rows, an 8-bit
// frame's looked up into a scratch row.
class RowReader {
 public:
  explicit RowReader(const uint32* palette32) : palette32_(palette32) {
    if (!kVbmi) return;
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 4; ++c) planes_.plane[c][i] = uint8(palette32[i] >> (8 * c));
  }
  const uint32* row(const Frame& f, int32 y, uint32* scratch) const {
    const FrameGeometry& g = f.geometry();
    const uint8* row = f.pixels() + size_t(y) * size_t(g.rowBytes());
    if (g.pixelMode == 2) return reinterpret_cast<const uint32*>(row);
    if (kVbmi) {
      lookUpVbmi(row, g.width, planes_, palette32_, scratch);
    } else {
      for (int32 x = 0; x < g.width; ++x) scratch[x] = palette32_[row[x]];
    }
    return scratch;
  }

 private:
  const uint32* palette32_;
  PalettePlanes planes_;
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
