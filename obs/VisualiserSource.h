// "Tidewave visualiser": an OBS input source that draws a filter, several in
// one frame, or a show, from the sound it follows.
//
// Threads: sound arrives on OBS's audio thread (SoundFollower pushes it into
// a PushedSound); every filter call, start, draw and stop, happens under one
// lock for the whole process, so that the filters see one call at a time as
// their contract says, with the voxel filters' shared steering among several
// sources too. Frames are drawn on OBS's video tick, one per OBS frame while
// the source is shown, from the newest sound; video_render puts the frame
// into a dynamic texture and draws it. An 8-bit frame at the source's own
// size goes up as its indices (a quarter of the bytes) and is drawn through
// its palette by a shader of ours (palette.effect), exactly; any other frame
// is scaled to the source's size straight into the mapped texture.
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
  gs_effect_t* palette = nullptr;  // null: 8-bit frames are converted on the CPU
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

 private:
  // Under drawingLock: ends what runs and starts what the settings say.
  void restart(const SourceSettings& s);
  // The graphics thread, under drawingLock: the fresh frame into textures.
  void uploadIndexed();
  void uploadScaled(uint32_t w, uint32_t h);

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

  // The graphics thread's: the picture (BGRX at the source's size), or an
  // 8-bit frame's indices (R8) and its palette (256 × 1).
  gs_texture_t* texture_ = nullptr;
  gs_texture_t* indices_ = nullptr;
  gs_texture_t* palette_ = nullptr;
  uint32 paletteShown_[256] = {};
  std::atomic<uint32_t> width_{640}, height_{480};
};

}  // namespace tw::obs
