// Frames in RGB: an 8-bit frame reads through the palette wherever its row
// lies against the 64-pixel blocks of the fast path, and a blend keeps each
// channel within one step of the exact mix.
#include "engine/show/Blend.h"

#include <platform/interface.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using tw::Frame;
using tw::FrameGeometry;

TEST(Blend, EightBitRowsReadThroughThePalette) {
  std::mt19937 rng(3);
  const uint32* palette = tw_system_palette32();
  for (const int width : {1, 63, 64, 65, 130, 257}) {
    Frame eight(FrameGeometry{width, 3, 1, 0}), other(FrameGeometry{width, 3, 1, 0});
    Frame rgb(FrameGeometry{width, 3, 2, 0}), mixed(FrameGeometry{width, 3, 2, 0});
    for (size_t i = 0; i < eight.size(); ++i)
      eight.pixels()[i] = uint8(rng()), other.pixels()[i] = uint8(rng());
    tw::toRgb32(eight, palette, &rgb);
    tw::blendFrames(eight, other, palette, 0.3, &mixed);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8 a = eight.pixels()[size_t(y * eight.geometry().rowBytes() + x)];
        const uint8 b = other.pixels()[size_t(y * other.geometry().rowBytes() + x)];
        const auto at = [&](const Frame& f) {
          return reinterpret_cast<const uint32*>(f.pixels() + size_t(y * f.geometry().rowBytes()))[x];
        };
        ASSERT_EQ(at(rgb), palette[a]) << "width " << width << " at " << x << "," << y;
        for (int c = 0; c < 24; c += 8) {
          const double want = ((palette[a] >> c) & 255) * 0.7 + ((palette[b] >> c) & 255) * 0.3;
          ASSERT_LE(std::abs(double((at(mixed) >> c) & 255) - want), 1.0) << "width " << width << " at " << x;
        }
      }
  }
}

}  // namespace
