/*
 * Drives a show run frame by frame. Each draw saves the sound analysis first when recording, then
 * publishes the modifier keys and draws. finish stops the engine, releases the keys and keeps or
 * drops the recording.
 */
#include "engine/show/ShowRun.h"

#include <platform/interface_host.h>

namespace tw {

bool ShowRun::record(const std::string& path, int sampleRate, double fps, std::string* error) {
  recording_ = recorder_.open(path, sampleRate, fps, error);
  return recording_;
}

bool ShowRun::draw(const SoundFrame& sound, uint32 modifiers, std::string* error) {
  if (recording_) {
    SoundFrame recorded = sound;
    // The saved frame count is the run's own, counted from zero, whatever the caller put in the
    // frame.
    recorded.frameCount = int32(frames_);
    if (!recorder_.write(recorded, error)) return false;
  }
  // The voxel filters poll the keys while they draw.
  tw_set_modifiers(modifiers);
  engine_.draw(sound);
  for (const std::string& problem : engine_.takeProblems()) say_("a scene left the show: " + problem);
  ++frames_;
  return true;
}

bool ShowRun::finish(bool keep, std::string* error) {
  engine_.stop();
  tw_set_modifiers(0);
  // Cleared before acting, so a second finish, such as stop() from the destructor, leaves the
  // recorder alone.
  const bool wasRecording = recording_;
  recording_ = false;
  if (!wasRecording) return true;
  if (keep) return recorder_.finish(error);
  recorder_.abort();
  return true;
}

void ShowRun::stop() {
  std::string ignored;
  finish(false, &ignored);
}

}  // namespace tw
