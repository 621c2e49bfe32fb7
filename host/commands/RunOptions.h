// What render and play both take, declared once: the filters or the show,
// the sound, the frame and its timing, the fade, the recording, the scaling.
#pragma once

#include "engine/addons/Catalog.h"
#include "engine/frame/FrameEngine.h"
#include "engine/show/ShowEngine.h"
#include "engine/sound/SoundSource.h"
#include "output/Scaler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// Opens the music of a run (each run opens its own).
using SoundOpener = std::function<std::unique_ptr<SoundSource>(std::string* error)>;

struct RunOptions {
  std::vector<const FilterInfo*> filters;  // drawn in this order into one frame
  // A show: its scenes (when given, `filters` is not used) and how they
  // change.
  std::vector<Scene> scenes;
  ShowOptions show;
  HostDirs dirs;
  FrameGeometry geometry;
  double fps = 60;
  double start = 0;                  // seconds into the sound (or the recording)
  double seconds = -1;               // negative: to the end
  std::optional<float> persistence;  // overrides the first filter's hostFactor
  std::string record;                // the analysis stream of the frames drawn, or empty
  SoundOpener sound;                 // the music (unless replaying or capturing)
  ScaleFilter scale = ScaleFilter::Nearest;
};

}  // namespace tw
