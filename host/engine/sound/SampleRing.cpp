/*
 * Keeps the newest samples in two fixed vectors indexed by the running count modulo the capacity,
 * so new writes overwrite the oldest. Every method takes the ring's own mutex, so one thread can
 * push while another reads.
 */
#include "engine/sound/SampleRing.h"

#include <algorithm>

namespace tw {

SampleRing::SampleRing(int capacity) : left_(size_t(std::max(capacity, 1))), right_(left_.size()) {}

void SampleRing::push(const int16_t* s, int frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t n = left_.size();
  for (int i = 0; i < frames; ++i) {
    const size_t at = size_t(written_ % int64_t(n));
    left_[at] = float(s[2 * i]);
    right_[at] = float(s[2 * i + 1]);
    ++written_;
  }
}

void SampleRing::push(const float* left, const float* right, int frames) {
  if (right == nullptr) right = left;
  // x == x is false only for NaN, which becomes 0; other values are clamped to the 16-bit range.
  const auto level = [](float x) { return x == x ? std::clamp(x, -32768.0f, 32767.0f) : 0.0f; };
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t n = left_.size();
  for (int i = 0; i < frames; ++i) {
    const size_t at = size_t(written_ % int64_t(n));
    left_[at] = level(left[i]);
    right_[at] = level(right[i]);
    ++written_;
  }
}

void SampleRing::pushSilence(int frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t n = int64_t(left_.size());
  // More than the ring holds only moves the count on.
  const int64_t fill = std::min<int64_t>(frames, n);
  // Pushing 1000 samples of silence into a ring of 100 moves the count on by 900, then zeroes all
  // 100 slots.
  written_ += frames - fill;
  for (int64_t i = 0; i < fill; ++i) {
    const size_t at = size_t(written_ % n);
    left_[at] = right_[at] = 0.f;
    ++written_;
  }
}

void SampleRing::latest(int count, Sound* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t n = int64_t(left_.size());
  count = int(std::clamp<int64_t>(count, 0, n));
  out->left.assign(size_t(count), 0.f);
  out->right.assign(size_t(count), 0.f);
  out->stereo = true;
  for (int i = 0; i < count; ++i) {
    // A negative k is a slot never written. With 5 written and 8 asked for, the first three stay
    // silent.
    const int64_t k = written_ - count + i;
    if (k < 0) continue;
    out->left[size_t(i)] = left_[size_t(k % n)];
    out->right[size_t(i)] = right_[size_t(k % n)];
  }
}

int64_t SampleRing::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

}  // namespace tw
