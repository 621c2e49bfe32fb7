// "Tidewave visualiser": an OBS input source that draws a filter, several in
// one frame, or a show, from the sound it follows.
//
// Threads: sound arrives on OBS's audio thread (SoundFollower pushes it into
// a PushedSound); every filter call, start, draw and stop, happens under one
// lock for the whole process, so that the filters see one call at a time as
// their contract says, with the voxel filters' shared steering among several
// sources too. Frames are drawn on OBS's video tick, one per OBS frame while
// the source is shown, from the newest sound; video_render puts the frame
// into a dynamic texture (scaled to the source's size, straight into the
// mapped texture) and draws it.
#pragma once

#include "SoundFollower.h"
#include "SourceSettings.h"

#include "engine/show/ShowEngine.h"
#include "output/Scaler.h"

#include <obs.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tw::obs {

// What the module found when it loaded: the add-ons' filters and their
// directories.
struct ModuleState {
  PluginCatalog catalog;
  HostDirs dirs;
};
const ModuleState& moduleState();
void setModuleState(ModuleState state);

// Held around every call into a filter, process-wide.
std::mutex& drawingLock();

class VisualiserSource {
 public:
  static constexpr const char* kId = "tidewave_visualiser";
  static obs_source_info info();

  VisualiserSource(obs_data_t* settings, obs_source_t* self);
  ~VisualiserSource();

  // Any thread: the new settings, applied on the next tick.
  void update(obs_data_t* settings);
  // OBS's video thread.
  void tick();
  void render();
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // For tests: frames drawn, and the scene shown.
  long framesDrawn() const { return drawn_; }

 private:
  // Under drawingLock: ends what runs and starts what the settings say.
  void restart(const SourceSettings& s);

  obs_source_t* self_;
  PushedSound sound_;
  SoundFollower follower_;

  std::mutex settingsMutex_;
  SourceSettings pending_;
  bool changed_ = true;

  // The drawing side (under drawingLock).
  SourceSettings running_;
  Catalog catalog_;
  ShowEngine show_;
  Scaler scaler_;
  SoundFrame sound_frame_;
  bool started_ = false;  // the show started, as running_ says
  std::string problem_;   // why nothing draws, said once
  int pollIn_ = 0;        // ticks until the followed sound is looked for again
  bool fresh_ = false;    // a frame drawn and not yet in the texture
  std::atomic<long> drawn_{0};

  gs_texture_t* texture_ = nullptr;  // the graphics thread's
  std::atomic<uint32_t> width_{640}, height_{480};
};

}  // namespace tw::obs
