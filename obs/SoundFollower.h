// The sound an OBS source follows: one of OBS's audio sources by name, or
// OBS's whole output mix, its samples pushed into a PushedSound from OBS's
// audio thread.
//
// A followed source is known by name, as users name it: renamed, the name
// followed changes with it (and the owner is told, to save it); removed, the
// follower waits for a source of that name to come again (created, renamed
// to it, or found by poll()).
#pragma once

#include "engine/sound/PushedSound.h"

#include <obs.h>

#include <functional>
#include <mutex>
#include <string>

namespace tw::obs {

class SoundFollower {
 public:
  // `renamed` is called (from any thread) with the new name when the
  // followed source is renamed.
  SoundFollower(PushedSound* sink, std::function<void(const std::string&)> renamed);
  ~SoundFollower();
  SoundFollower(const SoundFollower&) = delete;
  SoundFollower& operator=(const SoundFollower&) = delete;

  // Follows the source called `name`, or the output mix for "".
  void follow(const std::string& name);
  // Looks for a followed source that is missing (cheap when attached).
  void poll();
  // Whether sound is connected now, and the name followed.
  bool attached() const;
  std::string name() const;

 private:
  static void captured(void* param, obs_source_t* source, const audio_data* audio, bool muted);
  static void mixed(void* param, size_t mix, audio_data* audio);
  static void onCreate(void* param, calldata_t* data);
  static void onRemove(void* param, calldata_t* data);
  static void onRename(void* param, calldata_t* data);
  void push(const audio_data* audio, bool silent, int channels);
  // With mutex_ held.
  void attachLocked(obs_source_t* source);
  void detachLocked();

  PushedSound* sink_;
  std::function<void(const std::string&)> renamed_;
  mutable std::mutex mutex_;
  std::string name_;
  bool mix_ = false;                     // connected to the output mix
  obs_weak_source_t* source_ = nullptr;  // the source whose callback is ours
  std::vector<float> silence_;           // the audio thread's
};

}  // namespace tw::obs
