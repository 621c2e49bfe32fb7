// 8-bit indices to 32-bit pixels through a palette, the way every output of
// an 8-bit frame needs them (a cross-fade, a 32-bit show, the scaler): 64
// indices at a time where the processor has byte permutes (AVX-512 VBMI),
// one at a time elsewhere; the same pixels either way.
#pragma once

#include <platform/support.h>

namespace tw {

class PaletteLookup {
 public:
  // `palette32` (256 colours) is copied.
  explicit PaletteLookup(const uint32* palette32);
  // out[x] = palette32[index[x]] for x < n.
  void row(const uint8* index, int32 n, uint32* out) const;
  const uint32* colours() const { return colours_; }
  // Whether rows go 64 indices at a time here (else a caller's own shortcuts
  // may be worth more).
  static bool fast();

 private:
  uint32 colours_[256];
  // Each byte of the colours as a table of 256 bytes, for the permutes.
  alignas(64) uint8 planes_[4][256];
};

}  // namespace tw
