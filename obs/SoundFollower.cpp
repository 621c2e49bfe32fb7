/*
 * Connects a PushedSound to OBS audio: either the whole output mix, converted to stereo float
 * planes through an audio output connection, or one named source through its audio capture
 * callback. follow() picks the sound. The global source signals and poll() then attach, detach or
 * reattach it as sources come and go. mutex_ guards name_, mix_ and source_ across OBS's threads.
 * push() runs on the audio thread and touches only silence_ and the sink. A source is held by weak
 * reference only, so following it never keeps it alive.
 */
#include "SoundFollower.h"

#include <media-io/audio-io.h>
#include <util/platform.h>

#include <algorithm>

namespace tw::obs {
namespace {

obs_source_t* sourceOf(calldata_t* data) { return static_cast<obs_source_t*>(calldata_ptr(data, "source")); }

}  // namespace

// The signals are global, so every source's creation, removal and renaming reaches the handlers,
// which filter by name or by the weak reference. Removal and destruction share one handler:
// whichever comes first detaches, and the second finds nothing to match.
SoundFollower::SoundFollower(PushedSound* sink, std::function<void(const std::string&)> renamed)
    : sink_(sink), renamed_(std::move(renamed)) {
  signal_handler_t* signals = obs_get_signal_handler();
  signal_handler_connect(signals, "source_create", onCreate, this);
  signal_handler_connect(signals, "source_remove", onRemove, this);
  signal_handler_connect(signals, "source_destroy", onRemove, this);
  signal_handler_connect(signals, "source_rename", onRename, this);
}

// Disconnecting the signals first means no handler can attach again once detachLocked() has run.
SoundFollower::~SoundFollower() {
  signal_handler_t* signals = obs_get_signal_handler();
  signal_handler_disconnect(signals, "source_create", onCreate, this);
  signal_handler_disconnect(signals, "source_remove", onRemove, this);
  signal_handler_disconnect(signals, "source_destroy", onRemove, this);
  signal_handler_disconnect(signals, "source_rename", onRename, this);
  std::lock_guard<std::mutex> lock(mutex_);
  detachLocked();
}

void SoundFollower::follow(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // When the name is unchanged and sound is connected, nothing is done, so a settings update that
  // keeps the sound does not reset the sink. When the name is unchanged but nothing is connected,
  // it falls through and tries again.
  if (name == name_ && (mix_ || source_ != nullptr)) return;
  detachLocked();
  name_ = name;
  // Drops what the previous sound pushed before the new one starts.
  sink_->reset();
  if (name_.empty()) {
    // The mix as stereo float planes at OBS's rate, whatever its speakers.
    audio_t* audio = obs_get_audio();
    // Without an audio output the mix stays unconnected. poll() never retries an empty name, so
    // only a later follow() does.
    if (audio == nullptr) return;
    audio_convert_info conversion{};
    conversion.samples_per_sec = audio_output_get_sample_rate(audio);
    conversion.format = AUDIO_FORMAT_FLOAT_PLANAR;
    conversion.speakers = SPEAKERS_STEREO;
    mix_ = audio_output_connect(audio, 0, &conversion, mixed, this);
    return;
  }
  // The lookup's reference is released at once, since attachLocked() keeps only a weak one. A name
  // not found leaves the follower waiting for onCreate, onRename or poll().
  obs_source_t* source = obs_get_source_by_name(name_.c_str());
  if (source != nullptr) {
    attachLocked(source);
    obs_source_release(source);
  }
}

void SoundFollower::poll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mix_ || name_.empty() || source_ != nullptr) return;
  obs_source_t* source = obs_get_source_by_name(name_.c_str());
  if (source != nullptr) {
    attachLocked(source);
    obs_source_release(source);
  }
}

bool SoundFollower::attached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mix_ || source_ != nullptr;
}

std::string SoundFollower::name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

void SoundFollower::attachLocked(obs_source_t* source) {
  if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) == 0) return;  // no sound to follow
  obs_source_add_audio_capture_callback(source, captured, this);
  source_ = obs_source_get_weak_source(source);
}

void SoundFollower::detachLocked() {
  if (mix_) {
    if (audio_t* audio = obs_get_audio()) audio_output_disconnect(audio, 0, mixed, this);
    mix_ = false;
  }
  if (source_ != nullptr) {
    // If the weak reference no longer resolves, only the weak reference itself is released.
    if (obs_source_t* source = obs_weak_source_get_source(source_)) {
      obs_source_remove_audio_capture_callback(source, captured, this);
      obs_source_release(source);
    }
    obs_weak_source_release(source_);
    source_ = nullptr;
  }
}

void SoundFollower::push(const audio_data* audio, bool silent, int channels) {
  PushedSound::Packet p;
  const float* planes[2] = {reinterpret_cast<const float*>(audio->data[0]),
                            reinterpret_cast<const float*>(audio->data[channels > 1 ? 1 : 0])};
  // Mono sends its one plane as both planes: with channels 1, planes[1] is data[0]. Silence, or a
  // missing first plane, is replaced by silence_, zeroed to the packet's frame count and reused
  // from call to call. More than two channels are passed on as two.
  if (silent || planes[0] == nullptr) {
    silence_.assign(audio->frames, 0.f);
    planes[0] = planes[1] = silence_.data();
  }
  p.planes = planes;
  p.channels = std::min(channels, 2);
  p.frames = int(audio->frames);
  p.sampleRate = int(audio_output_get_sample_rate(obs_get_audio()));
  p.timeNs = int64_t(audio->timestamp);
  sink_->push(p, int64_t(os_gettime_ns()));
}

void SoundFollower::captured(void* param, obs_source_t*, const audio_data* audio, bool muted) {
  // A source's sound comes in OBS's output format: float planes, its
  // speakers. Muted, it is heard as silence.
  auto* self = static_cast<SoundFollower*>(param);
  self->push(audio, muted, int(audio_output_get_channels(obs_get_audio())));
}

void SoundFollower::mixed(void* param, size_t, audio_data* audio) {
  static_cast<SoundFollower*>(param)->push(audio, false, 2);
}

void SoundFollower::onCreate(void* param, calldata_t* data) {
  auto* self = static_cast<SoundFollower*>(param);
  obs_source_t* source = sourceOf(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (source == nullptr || self->mix_ || self->source_ != nullptr || self->name_.empty()) return;
  const char* name = obs_source_get_name(source);
  if (name != nullptr && self->name_ == name) self->attachLocked(source);
}

void SoundFollower::onRemove(void* param, calldata_t* data) {
  auto* self = static_cast<SoundFollower*>(param);
  obs_source_t* source = sourceOf(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (source == nullptr || self->source_ == nullptr ||
      !obs_weak_source_references_source(self->source_, source))
    return;
  // The callback is removed through the signal's own source pointer rather than through the weak
  // reference.
  obs_source_remove_audio_capture_callback(source, captured, self);
  obs_weak_source_release(self->source_);
  self->source_ = nullptr;
}

void SoundFollower::onRename(void* param, calldata_t* data) {
  auto* self = static_cast<SoundFollower*>(param);
  obs_source_t* source = sourceOf(data);
  const char* to = calldata_string(data, "new_name");
  if (source == nullptr || to == nullptr) return;
  std::string renamed;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->source_ != nullptr && obs_weak_source_references_source(self->source_, source)) {
      self->name_ = to;  // the source followed, under its new name
      renamed = to;
    } else if (self->source_ == nullptr && !self->mix_ && !self->name_.empty() && self->name_ == to) {
      self->attachLocked(source);  // another source took the name followed
    }
  }
  // The owner is told only after mutex_ is released, so its callback runs without the follower's
  // lock held.
  if (!renamed.empty() && self->renamed_) self->renamed_(renamed);
}

}  // namespace tw::obs
