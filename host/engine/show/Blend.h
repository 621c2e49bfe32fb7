// Pictures of scenes that may differ in pixel mode, brought together in RGB:
// a cross-fade's mix of two frames, and an 8-bit frame shown in a 32-bit
// show. The result is a 32-bit frame (0x00RRGGBB per pixel) of the same size.
#pragma once

#include "engine/frame/Frame.h"

namespace tw {

// out = a × (1 − mix) + b × mix per channel, mix in 0 … 1, within one step of
// the exact value. An 8-bit frame is read through `palette32`. `out` must be
// a 32-bit frame of a's size; b must be of a's size.
void blendFrames(const Frame& a, const Frame& b, const uint32* palette32, double mix, Frame* out);

// The frame in 32-bit pixels (an 8-bit one through `palette32`).
void toRgb32(const Frame& src, const uint32* palette32, Frame* out);

}  // namespace tw
