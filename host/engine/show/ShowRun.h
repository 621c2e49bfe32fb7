// A run of a show as render and play drive it: the show's engine, the
// recording of the analysis its frames are drawn from (frame counts from the
// run's start), the modifier keys published before each frame as a window
// publishes the keyboard's, and the scenes that leave the show said as they
// go. A front-end says where the sound and the time come from and where the
// frames go.
#pragma once

#include "engine/analysis/Recording.h"
#include "engine/show/ShowEngine.h"

#include <functional>
#include <string>

namespace tw {

class ShowRun {
 public:
  // Where the run's lines for the user go.
  using Say = std::function<void(const std::string&)>;
  explicit ShowRun(Say say) : say_(std::move(say)) {}
  ~ShowRun() { stop(); }
  ShowRun(const ShowRun&) = delete;
  ShowRun& operator=(const ShowRun&) = delete;

  // The show's first scene started (see ShowEngine::start). False with a
  // one-line reason.
  bool start(std::vector<Scene> scenes, const ShowOptions& options, const HostDirs& dirs,
             const FrameGeometry& g, std::optional<float> persistence, double fps, std::string* error) {
    return engine_.start(std::move(scenes), options, dirs, g, persistence, fps, error);
  }
  // The analysis of every frame drawn saved to `path` (finished by finish());
  // before or after start().
  bool record(const std::string& path, int sampleRate, double fps, std::string* error);

  // The next frame, drawn from `sound` with `modifiers` held (the platform's
  // bits). False with the reason when the recording cannot be written.
  bool draw(const SoundFrame& sound, uint32 modifiers, std::string* error);

  // The filters stopped and the keys released; the recording finished when
  // `keep` (false with the reason when it cannot be), removed otherwise.
  bool finish(bool keep, std::string* error);
  void stop();

  ShowEngine& engine() { return engine_; }
  const ShowEngine& engine() const { return engine_; }
  // Frames drawn.
  long frames() const { return frames_; }

 private:
  Say say_;
  ShowEngine engine_;
  RecordWriter recorder_;
  bool recording_ = false;
  long frames_ = 0;
};

}  // namespace tw
