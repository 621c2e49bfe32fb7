// When frame n is due: the one cadence rule every front-end follows. Frame n
// of a run lies at time n / fps from the run's first sample, and its analysis
// is centred on the sample nearest that time, round(n × rate / fps), halves
// up. Exact (integer arithmetic on a rational rate), so that render, play
// and a GStreamer element pick the same sample for the same frame whatever
// the rates.
#pragma once

#include <cstdint>

namespace tw {

// Frames per second as num / den.
struct FrameRate {
  int64_t num = 60;
  int64_t den = 1;
  // The rate a user gave as a number: whole numbers exactly, decimals as
  // the fraction they spell (29.97 is 2997/100), others to a millionth.
  static FrameRate of(double fps);
  double value() const { return double(num) / double(den); }
};

// Frame n's centre sample (from the run's first), round(n × rate / fps).
int64_t frameCentre(int64_t n, int rate, FrameRate fps);
// The first frame whose time lies at or after sample position `at`.
int64_t firstFrameAt(int64_t at, int rate, FrameRate fps);
// Whether frame n's time lies before sample position `end`.
bool frameBefore(int64_t n, int64_t end, int rate, FrameRate fps);
// The frame whose period holds sample position `at`: floor(at × fps / rate).
int64_t frameHolding(int64_t at, int rate, FrameRate fps);
// The first sample position at or after frame n's time: ceil(n × rate / fps).
int64_t frameStart(int64_t n, int rate, FrameRate fps);

// Frames drawn where a clock stands (play's window, live capture): the frame
// due is the one whose period holds the clock's position, on a grid from
// where the run (or the last seek) began. A frame drawn late skips the grid
// points it missed, which count as dropped; after a pause nothing counts as
// missed.
class ClockedGrid {
 public:
  ClockedGrid(int rate, FrameRate fps, int64_t origin)
      : rate_(rate), fps_(fps), origin_(origin), due_(origin) {}
  // The position at which the next frame is due.
  int64_t due() const { return due_; }
  // A frame drawn at `pos` (at or after due()): its grid point.
  int64_t take(int64_t pos);
  // The grid begins anew at `pos` (a seek); the next frame is due there.
  void restartAt(int64_t pos);
  // Frames resume after a pause: the points passed meanwhile are not missed.
  void resume() { last_ = -1; }
  long dropped() const { return dropped_; }

 private:
  int rate_;
  FrameRate fps_;
  int64_t origin_;
  int64_t due_;
  int64_t last_ = -1;  // grid point of the last frame, -1 after a seek or pause
  long dropped_ = 0;
};

}  // namespace tw
