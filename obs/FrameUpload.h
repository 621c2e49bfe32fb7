// What the CPU does to put an 8-bit frame on the GPU: its indices, row by row,
// into a mapped R8 texture (the palette shader does the rest). Apart from the
// source, so that the benchmark measures the very code.
#pragma once

#include "engine/frame/Frame.h"

#include <cstring>

namespace tw::obs {

// Rows `line` bytes apart (at least the frame's width).
inline void writeIndices(const Frame& f, uint8* bytes, size_t line) {
  const FrameGeometry& g = f.geometry();
  for (int32 y = 0; y < g.height; ++y)
    std::memcpy(bytes + size_t(y) * line, f.pixels() + size_t(y) * size_t(g.rowBytes()), size_t(g.width));
}

}  // namespace tw::obs
