// The one cadence rule: frame rates as users give them, frame n's centre
// sample rounded exactly (halves up, where floating point would wobble), and
// the grid's positions and frames inverse to each other.
#include "engine/analysis/FrameGrid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tw::FrameRate;

TEST(FrameGrid, RatesAsUsersGiveThem) {
  const struct {
    double fps;
    int64_t num, den;
  } cases[] = {{60, 60, 1},  {30, 30, 1}, {29.97, 2997, 100}, {23.976, 2997, 125}, {12.5, 25, 2},
               {0.1, 1, 10}, {0, 60, 1},  {-5, 60, 1},        {NAN, 60, 1}};
  for (const auto& c : cases) {
    const FrameRate r = FrameRate::of(c.fps);
    EXPECT_EQ(r.num, c.num) << c.fps;
    EXPECT_EQ(r.den, c.den) << c.fps;
  }
}

TEST(FrameGrid, CentresRoundHalvesUpExactly) {
  // 22 050 Hz at 60 frames/s: odd frames lie on half a sample.
  EXPECT_EQ(tw::frameCentre(1, 22050, {60, 1}), 368);
  EXPECT_EQ(tw::frameCentre(3, 22050, {60, 1}), 1103);
  EXPECT_EQ(tw::frameCentre(2, 22050, {60, 1}), 735);
  // Elsewhere the nearest sample, as round(n × rate / fps).
  for (const int rate : {8000, 11025, 44100, 48000, 96000})
    for (const FrameRate fps :
         {FrameRate{60, 1}, FrameRate{30000, 1001}, FrameRate{2997, 100}, FrameRate{25, 1}})
      for (int64_t n : {int64_t(0), int64_t(1), int64_t(7), int64_t(1001), int64_t(123457)}) {
        const double exact = double(n) * rate * double(fps.den) / double(fps.num);
        if (std::abs(exact - std::floor(exact) - 0.5) < 1e-6) continue;
        EXPECT_EQ(tw::frameCentre(n, rate, fps), std::llround(exact)) << rate << " " << n;
      }
}

TEST(FrameGrid, PositionsAndFramesAreInverse) {
  for (const int rate : {22050, 44100, 48000})
    for (const FrameRate fps : {FrameRate{60, 1}, FrameRate{30000, 1001}, FrameRate{25, 2}})
      for (int64_t n = 0; n < 500; n += 7) {
        const int64_t at = tw::frameStart(n, rate, fps);
        EXPECT_EQ(tw::frameHolding(at, rate, fps), n);
        if (n > 0) {
          EXPECT_EQ(tw::frameHolding(at - 1, rate, fps), n - 1);
        }
        // The first frame at or after that position: n, or n + 1 when frame
        // n's time falls between two samples.
        const int64_t first = tw::firstFrameAt(at, rate, fps);
        EXPECT_TRUE(first == n || first == n + 1) << first << " for " << n;
        EXPECT_GE(tw::frameStart(first, rate, fps), at);
        EXPECT_TRUE(tw::frameBefore(n, at + 1, rate, fps));
      }
  EXPECT_EQ(tw::frameHolding(-1, 48000, {60, 1}), -1);
}

}  // namespace

// A clock's frames: one per grid period however often the clock is looked
// at, late frames skip (and count) the points they missed, a seek starts the
// grid where it lands, and a pause loses nothing.
TEST(FrameGrid, ClockedFramesFollowTheGrid) {
  // 44 100 Hz at 60 frames/s: periods of 735 samples, from sample 1000.
  tw::ClockedGrid grid(44100, {60, 1}, 1000);
  EXPECT_EQ(grid.due(), 1000);
  EXPECT_EQ(grid.take(1000), 0);
  EXPECT_EQ(grid.due(), 1735);
  EXPECT_EQ(grid.take(1740), 1);  // a little late: the next point, not a skip
  EXPECT_EQ(grid.due(), 2470);
  EXPECT_EQ(grid.dropped(), 0);
  EXPECT_EQ(grid.take(1000 + 735 * 5 + 10), 5);  // three points missed
  EXPECT_EQ(grid.dropped(), 3);
  EXPECT_EQ(grid.due(), 1000 + 735 * 6);

  grid.restartAt(50000);  // a seek, to between two old points
  EXPECT_EQ(grid.due(), 50000);
  EXPECT_EQ(grid.take(50000 + 735 * 2), 2) << "the grid begins where the seek landed";
  EXPECT_EQ(grid.dropped(), 3) << "nothing before the first frame after a seek is missed";

  grid.resume();  // after a pause the clock may stand points further on
  EXPECT_EQ(grid.take(50000 + 735 * 9), 9);
  EXPECT_EQ(grid.dropped(), 3);

  // A rate that does not divide: 48 kHz at 30000/1001 periods alternate 1601
  // and 1602 samples; a frame is due at the first sample at or after its time.
  tw::ClockedGrid ntsc(48000, {30000, 1001}, 0);
  int64_t pos = 0;
  for (int64_t n = 0; n < 1000; ++n) {
    ASSERT_EQ(ntsc.take(pos), n);
    pos = ntsc.due();
    ASSERT_EQ(pos, tw::frameStart(n + 1, 48000, {30000, 1001}));
  }
  EXPECT_EQ(ntsc.dropped(), 0);
}
