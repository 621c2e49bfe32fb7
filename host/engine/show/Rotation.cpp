#include "engine/show/Rotation.h"

#include <algorithm>
#include <cmath>

namespace tw {

double crossfadeMix(long k, long n) { return 0.5 - 0.5 * std::cos(M_PI * double(k + 1) / double(n + 1)); }

Rotation::Rotation(int scenes, const ShowOptions& options, double fps)
    : scenes_(std::max(scenes, 1)),
      o_(options),
      fps_(fps > 0 ? fps : 60),
      state_(options.seed ^ 0x9E3779B97F4A7C15ull),
      fadeFrames_(std::max(0L, long(std::llround(options.crossfadeSeconds * fps_)))),
      minStay_(std::max(0L, long(std::llround(options.minSceneSeconds * fps_)))),
      refused_(size_t(scenes_), false) {
  if (o_.shuffle && scenes_ > 1) current_ = following(-1);
}

// splitmix64: the same numbers on every machine and library, which the
// standard distributions do not promise.
double Rotation::uniform() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return double(z >> 11) / double(1ull << 53);
}

void Rotation::setSceneSeconds(double seconds) {
  if (!(seconds > 0)) return;
  o_.sceneSeconds = seconds;
  if (started_ && incoming_ < 0)
    end_ = std::max(n_ + 1, start_ + std::max(fadeFrames_ + 1, long(std::llround(seconds * fps_))));
}

void Rotation::setCrossfadeSeconds(double seconds) {
  if (!(seconds >= 0)) return;
  o_.crossfadeSeconds = seconds;
  if (incoming_ < 0) fadeFrames_ = std::max(0L, long(std::llround(seconds * fps_)));
}

long Rotation::stayFrames() {
  double seconds = o_.sceneSeconds;
  if (o_.jitterSeconds > 0) seconds += o_.jitterSeconds * (2 * uniform() - 1);
  // A stay outlasts its own cross-fade in, so that fades never overlap.
  return std::max(fadeFrames_ + 1, long(std::llround(seconds * fps_)));
}

// The scene after `base` in the show's order (taking it from the deck when
// shuffled: each scene once a round, a new round never starting with the
// scene just shown).
int Rotation::following(int base) {
  if (scenes_ <= 1) return 0;
  for (int tries = 0; tries < 2 * scenes_ + 2; ++tries) {
    int picked;
    if (!o_.shuffle) {
      picked = base = (base + 1) % scenes_;
    } else {
      if (deck_.empty()) {
        for (int i = 0; i < scenes_; ++i) deck_.push_back(i);
        for (int i = scenes_ - 1; i > 0; --i) std::swap(deck_[size_t(i)], deck_[size_t(uniform() * (i + 1))]);
        if (deck_.back() == base) std::swap(deck_.back(), deck_.front());
      }
      picked = deck_.back();
      deck_.pop_back();
    }
    if (!refused_[size_t(picked)]) return picked;
  }
  return base;  // every other scene was refused
}

int Rotation::upcoming() const { return scenes_ > 1 ? next_ : -1; }

void Rotation::begin(int to, bool hard, bool back) {
  if (hard || fadeFrames_ == 0) {
    if (!back) history_.push_back(current_);
    previousStart_ = start_, previousEnd_ = end_;
    current_ = to;
    start_ = n_;
    end_ = n_ + stayFrames();
  } else {
    incoming_ = to;
    incomingBack_ = back;
    fadeStart_ = n_;
    incomingEnd_ = n_ + stayFrames();
  }
  // The order goes on from the scene taken, unless a shuffled show was
  // asked for another: then its round goes on.
  if (to == next_ || !o_.shuffle) next_ = following(to);
}

// The incoming scene takes over.
void Rotation::settle() {
  if (!incomingBack_) history_.push_back(current_);
  current_ = incoming_;
  start_ = fadeStart_;
  end_ = incomingEnd_;
  incoming_ = -1;
}

void Rotation::next() { requests_.push_back(kNext); }
void Rotation::previous() { requests_.push_back(kPrevious); }
void Rotation::select(int scene) {
  if (scene >= 0 && scene < scenes_) requests_.push_back(scene);
}

Rotation::Step Rotation::advance(bool onset) {
  ++n_;
  if (!started_) {
    started_ = true;
    start_ = n_;
    end_ = n_ + stayFrames();
    next_ = following(current_);
  }
  if (incoming_ >= 0 && n_ - fadeStart_ >= fadeFrames_) settle();
  // Each request counts: three "next" between two frames step three times
  // (the last one's cross-fade is the one seen).
  for (const int asked : requests_) {
    if (scenes_ <= 1) break;
    if (incoming_ >= 0) settle();
    const bool back = asked == kPrevious;
    int to = asked == kNext ? next_ : asked;
    if (back) {
      to = history_.empty() ? (current_ + scenes_ - 1) % scenes_ : history_.back();
      if (!history_.empty()) history_.pop_back();
    }
    if (to != current_) begin(to, false, back);
  }
  const bool asked = !requests_.empty();
  requests_.clear();
  // (With every other scene refused, the one left simply goes on.)
  if (!asked && incoming_ < 0 && !held_ && scenes_ > 1 && next_ != current_) {
    if (n_ >= end_)
      begin(next_, false, false);
    else if (o_.beatCuts > 0 && onset && n_ - start_ >= minStay_)
      begin(next_, true, false);
  }
  return step();
}

Rotation::Step Rotation::refuse(int scene) {
  if (scene < 0 || scene >= scenes_) return step();
  refused_[size_t(scene)] = true;
  while (!history_.empty() && history_.back() == scene) history_.pop_back();
  if (incoming_ == scene) {
    incoming_ = -1;
    end_ = n_ + stayFrames();
  } else if (current_ == scene) {
    if (start_ == n_ && !history_.empty() && !refused_[size_t(history_.back())]) {
      current_ = history_.back();  // back to the scene the cut left
      history_.pop_back();
      start_ = previousStart_;
      end_ = n_ + stayFrames();
    } else {
      const int other = following(current_);
      current_ = refused_[size_t(other)] ? -1 : other;
      start_ = n_;
      end_ = n_ + stayFrames();
    }
  }
  if (next_ == scene || (next_ >= 0 && refused_[size_t(next_)]))
    next_ = following(current_ < 0 ? 0 : current_);
  return step();
}

Rotation::Step Rotation::step() const {
  Step s;
  s.frame = n_;
  s.scene = current_;
  s.sceneFrame = n_ - start_;
  s.sceneStarts = start_ == n_;
  if (incoming_ >= 0) {
    const long k = n_ - fadeStart_;
    s.incoming = incoming_;
    s.incomingFrame = k;
    s.incomingStarts = k == 0;
    s.mix = crossfadeMix(k, fadeFrames_);
    s.incomingShown = 2 * (k + 1) >= fadeFrames_ + 1;
  }
  return s;
}

}  // namespace tw
