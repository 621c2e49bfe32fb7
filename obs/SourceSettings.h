// The OBS source's settings: their keys (the names the command line and the
// GStreamer elements use, where one exists), defaults, the values read back
// from OBS's settings object, and the properties dialog that edits them.
#pragma once

#include "engine/addons/PluginCatalog.h"
#include "engine/frame/Frame.h"
#include "engine/show/Rotation.h"
#include "output/Scaler.h"

#include <obs.h>

#include <optional>
#include <string>

namespace tw::obs {

// What "draws" holds besides a filter's name.
inline constexpr const char* kEveryFilter = "*every filter*";
inline constexpr const char* kScenesBelow = "*scenes*";

struct SourceSettings {
  std::string sound;                 // an OBS source's name; empty: OBS's whole output mix
  std::string draws = kEveryFilter;  // a filter's name, kEveryFilter or kScenesBelow
  std::string scenes;                // kScenesBelow: a show file's text
  ShowOptions show;                  // beatCuts 0: never
  std::optional<float> persistence;  // empty: each filter's own
  FrameGeometry frame;               // pixelMode may be kFirstFiltersMode
  int32 width = 0, height = 0;       // the source's size; 0: the frame's
  Fit fit = Fit::Contain;
  ScaleFilter scale = ScaleFilter::Nearest;

  bool operator==(const SourceSettings&) const;
  // The source's size in OBS.
  int32 sourceWidth() const { return width > 0 ? width : frame.width; }
  int32 sourceHeight() const { return height > 0 ? height : frame.height; }
};

void setDefaults(obs_data_t* data);
// The settings `data` holds; out-of-range numbers are brought into range.
SourceSettings readSettings(obs_data_t* data);
// The dialog: the sounds OBS has now (and the one followed, if it is gone),
// the catalogue's filters, the show, the frame and the source's size.
obs_properties_t* makeProperties(const PluginCatalog& catalog, const std::string& followed);

}  // namespace tw::obs
