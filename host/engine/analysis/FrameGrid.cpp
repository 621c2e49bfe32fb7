/*
 * Converts between frame numbers and sample positions on a grid set by a rational frame rate, and
 * keeps ClockedGrid's running state (origin, next due position, last grid point, dropped count).
 * Each conversion multiplies in __int128 before dividing, so n × rate × den cannot overflow int64.
 * Rounding is done by floorDiv and its negated form.
 */
#include "engine/analysis/FrameGrid.h"

#include <cmath>
#include <numeric>

namespace tw {
namespace {

using Wide = __int128;

// C++ division truncates toward zero, so floor needs one step down when there is a remainder and
// the signs differ; -7 / 2 gives q = -3 and remainder -1, hence -4.
int64_t floorDiv(Wide a, Wide b) {
  const Wide q = a / b;
  return int64_t((a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q);
}

}  // namespace

// Tries denominators 1, 10, … 10^6 in turn. For 29.97 the first exact one is 100, so the result is
// 2997/100. A rate that is not positive or not finite gives the default 60/1.
FrameRate FrameRate::of(double fps) {
  if (!(fps > 0) || !std::isfinite(fps)) return {};
  int64_t den = 1;
  for (int k = 0; k <= 6; ++k, den *= 10) {
    const double scaled = fps * double(den);
    if (std::abs(scaled - std::round(scaled)) <= 1e-9 * scaled) {
      const int64_t num = int64_t(std::llround(scaled));
      const int64_t g = std::gcd(num, den);
      return {num / g, den / g};
    }
  }
  const int64_t num = int64_t(std::llround(fps * 1e6));
  const int64_t g = std::gcd(num, int64_t(1000000));
  return {num / g, 1000000 / g};
}

// At 48000 Hz and 60/1, frame 1 gives floor(96060 / 120) = 800.
int64_t frameCentre(int64_t n, int rate, FrameRate fps) {
  // round(n × rate × den / num), halves up: floor((2 n rate den + num) / 2 num).
  return floorDiv(Wide(2) * n * rate * fps.den + fps.num, Wide(2) * fps.num);
}

int64_t firstFrameAt(int64_t at, int rate, FrameRate fps) {
  // No positive frame time lies before position 0, so frame 0 comes first.
  if (at <= 0) return 0;
  const Wide num = Wide(at) * fps.num;
  const Wide den = Wide(rate) * fps.den;
  return int64_t((num + den - 1) / den);
}

bool frameBefore(int64_t n, int64_t end, int rate, FrameRate fps) {
  return Wide(n) * rate * fps.den < Wide(end) * fps.num;
}

int64_t frameHolding(int64_t at, int rate, FrameRate fps) {
  return floorDiv(Wide(at) * fps.num, Wide(rate) * fps.den);
}

int64_t frameStart(int64_t n, int rate, FrameRate fps) {
  // Ceiling, written as minus the floor of the negated value.
  return -floorDiv(-Wide(n) * rate * fps.den, Wide(fps.num));
}

int64_t ClockedGrid::take(int64_t pos) {
  const int64_t point = frameHolding(pos - origin_, rate_, fps_);
  // The next frame is due at the first sample of the following grid point.
  due_ = origin_ + frameStart(point + 1, rate_, fps_);
  // If points 3 and 4 were never taken and point 5 is taken after 2, dropped grows by 2.
  if (last_ >= 0 && point > last_ + 1) dropped_ += long(point - last_ - 1);
  last_ = point;
  return point;
}

void ClockedGrid::restartAt(int64_t pos) {
  origin_ = due_ = pos;
  last_ = -1;
}

}  // namespace tw
