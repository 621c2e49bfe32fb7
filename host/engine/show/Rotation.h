// The show's clock: which scene draws frame n, when the next one comes (on
// time, on a strong onset after a least stay, or when asked), and how far a
// cross-fade has gone. A pure function of the frames fed to it in order, the
// onsets, the requests and the seed: the same input gives the same show in
// every front-end.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

struct ShowOptions {
  double sceneSeconds = 30;     // a scene's stay, before jitter
  double jitterSeconds = 0;     // the stay varies by up to this, either way
  bool shuffle = false;         // the order: shuffled (each scene once a round) or in turn
  uint64_t seed = 1;            // the shuffle's and the jitter's
  double beatCuts = 0;          // cut on strong onsets with this sensitivity; 0: never
  double minSceneSeconds = 8;   // no beat cut before a scene has stayed this long
  double crossfadeSeconds = 0;  // timed and asked-for changes blend over this; 0: hard cuts
};

// The ease of a cross-fade: the incoming picture's share at step k of n
// (k = 0 … n - 1), rising along half a cosine wave, never 0 or 1.
double crossfadeMix(long k, long n);

class Rotation {
 public:
  Rotation(int scenes, const ShowOptions& options, double fps);

  // What frame n shows: `scene` alone, or blended with `incoming` (mix is
  // incoming's share, 0 … 1). Frame numbers count from each scene's start.
  struct Step {
    long frame = 0;  // n
    int scene = 0;
    long sceneFrame = 0;
    bool sceneStarts = false;  // scene's first frame (the show's first, or a hard cut)
    int incoming = -1;
    long incomingFrame = 0;
    bool incomingStarts = false;
    double mix = 0;
    bool incomingShown = false;  // from the cross-fade's middle on, the scene shown is the incoming one
  };
  // The next frame, given whether an onset starts on it. Frames come in
  // order, every one (a front-end that leaves one out still counts it).
  Step advance(bool onset);

  // Asked for from outside (keys, controllers): take effect on the next
  // frame, through the cross-fade, each one (a request during a cross-fade
  // completes it first).
  void next();
  void previous();
  void select(int scene);
  // Holds the current scene (no timed change, no beat cut); asked-for
  // changes still happen.
  void hold(bool on) { held_ = on; }
  bool held() const { return held_; }

  // Changed while running (controllers): a scene's stay, from the current
  // scene's start on (never ending it before the next frame); the cross-fade
  // and the beat cuts' sensitivity (0: none), from the next change on.
  void setSceneSeconds(double seconds);
  void setCrossfadeSeconds(double seconds);
  void setBeatCuts(double sensitivity) { o_.beatCuts = sensitivity; }
  const ShowOptions& options() const { return o_; }

  // A scene that would not start when due: it leaves the show. The show
  // stays on the scene it had (or, at its first frame, takes the next);
  // returns frame n's step as it now stands. -1 as the step's scene when no
  // scene is left.
  Step refuse(int scene);

  // The scene the show moves to next unless asked otherwise (the one to
  // load ahead), or -1 with a single scene.
  int upcoming() const;
  int scenes() const { return scenes_; }
  // The scene of the last frame (before the first: the one to start with).
  int current() const { return current_; }
  long crossfadeFrames() const { return fadeFrames_; }

 private:
  double uniform();  // [0, 1), from the seed
  Step step() const;
  long stayFrames();
  int following(int base);  // takes the scene after `base` in the order
  void begin(int to, bool hard, bool back);
  void settle();

  int scenes_;
  ShowOptions o_;
  double fps_;
  uint64_t state_;
  long fadeFrames_, minStay_;

  long n_ = -1;
  int current_ = 0;
  long start_ = 0, end_ = 0;  // the current scene's first frame, and when its stay ends
  int incoming_ = -1;
  long fadeStart_ = 0, incomingEnd_ = 0;
  bool started_ = false, currentStarts_ = false;
  bool held_ = false;
  static constexpr int kNext = -1, kPrevious = -2;
  std::vector<int> requests_;  // scenes asked for, or kNext, kPrevious
  std::vector<int> deck_;      // the shuffled order's rest of the round
  int next_ = 0;
  long previousStart_ = 0, previousEnd_ = 0;  // the scene before a hard cut
  std::vector<bool> refused_;
  bool incomingBack_ = false;  // the incoming scene was gone back to
  std::vector<int> history_;   // scenes shown before, for previous()
};

}  // namespace tw
