/*
 * Registers a default for each setting key and reads a settings object back into a SourceSettings,
 * clamping or defaulting every number. It also builds the properties dialog, whose ranges and list
 * values match what the reader accepts. Values reach the source only through readSettings(), so
 * its clamps are what hold and the dialog's limits only guide. The source uses operator== to
 * decide whether a settings change restarts the filters.
 */
#include "SourceSettings.h"

#include "engine/frame/FilterSet.h"

#include <obs-module.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tw::obs {
namespace {

// Ranges, as the command line's and the elements'.
constexpr int kMinFrame = 8, kMaxFrameWidth = 7680, kMaxFrameHeight = 4320;

// NaN or infinity gives the fallback. A finite value is clamped, so 0.05 with lo 0.1 becomes 0.1.
double clampNumber(double v, double lo, double hi, double fallback) {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace

// Compares field by field, and only these ShowOptions fields. A setting added to SourceSettings or
// ShowOptions but not compared here would never be seen as a change.
bool SourceSettings::operator==(const SourceSettings& o) const {
  return sound == o.sound && draws == o.draws && scenes == o.scenes &&
         show.sceneSeconds == o.show.sceneSeconds && show.jitterSeconds == o.show.jitterSeconds &&
         show.shuffle == o.show.shuffle && show.seed == o.show.seed && show.beatCuts == o.show.beatCuts &&
         show.minSceneSeconds == o.show.minSceneSeconds && show.crossfadeSeconds == o.show.crossfadeSeconds &&
         persistence == o.persistence && frame.width == o.frame.width && frame.height == o.frame.height &&
         frame.pixelMode == o.frame.pixelMode && width == o.width && height == o.height && fit == o.fit &&
         scale == o.scale;
}

// Scene length, jitter and minimum come from ShowOptions' own defaults. Persistence -1 is read
// back as each filter's own, mode 0 as the first filter's mode, and size 0 as the frame's size.
void setDefaults(obs_data_t* d) {
  const ShowOptions show;
  obs_data_set_default_string(d, "sound", "");
  obs_data_set_default_string(d, "draws", kEveryFilter);
  obs_data_set_default_string(d, "scenes", "");
  obs_data_set_default_double(d, "scene-seconds", show.sceneSeconds);
  obs_data_set_default_double(d, "scene-jitter", show.jitterSeconds);
  obs_data_set_default_bool(d, "shuffle", true);
  obs_data_set_default_int(d, "seed", 1);
  obs_data_set_default_double(d, "beat-cuts", 0);
  obs_data_set_default_double(d, "min-scene-seconds", show.minSceneSeconds);
  obs_data_set_default_double(d, "crossfade", 3);
  obs_data_set_default_double(d, "persistence", -1);
  obs_data_set_default_int(d, "frame-width", 640);
  obs_data_set_default_int(d, "frame-height", 480);
  obs_data_set_default_int(d, "mode", 0);
  obs_data_set_default_int(d, "width", 0);
  obs_data_set_default_int(d, "height", 0);
  obs_data_set_default_string(d, "fit", "contain");
  obs_data_set_default_string(d, "scale", "nearest");
}

SourceSettings readSettings(obs_data_t* d) {
  SourceSettings s;
  s.sound = obs_data_get_string(d, "sound");
  s.draws = obs_data_get_string(d, "draws");
  // An empty value falls back to drawing every filter.
  if (s.draws.empty()) s.draws = kEveryFilter;
  s.scenes = obs_data_get_string(d, "scenes");
  // The fallbacks apply only to NaN or infinity: 0 scene seconds clamps to 0.1, not 30.
  s.show.sceneSeconds = clampNumber(obs_data_get_double(d, "scene-seconds"), 0.1, 86400, 30);
  s.show.jitterSeconds = clampNumber(obs_data_get_double(d, "scene-jitter"), 0, 3600, 0);
  s.show.shuffle = obs_data_get_bool(d, "shuffle");
  s.show.seed = uint64_t(obs_data_get_int(d, "seed"));
  const double cuts = clampNumber(obs_data_get_double(d, "beat-cuts"), 0, 10, 0);
  // Zero stays zero (no beat cuts). A positive value under 0.1 is raised to 0.1, so 0.03 becomes
  // 0.1, while 5 stays 5.
  s.show.beatCuts = cuts > 0 ? std::max(cuts, 0.1) : 0;
  s.show.minSceneSeconds = clampNumber(obs_data_get_double(d, "min-scene-seconds"), 0, 3600, 8);
  s.show.crossfadeSeconds = clampNumber(obs_data_get_double(d, "crossfade"), 0, 60, 3);
  const double persistence = obs_data_get_double(d, "persistence");
  // A negative or non-finite value leaves the optional empty, meaning each filter's own. A value
  // above 1 is capped, so 1.7 becomes 1.0.
  if (std::isfinite(persistence) && persistence >= 0) s.persistence = float(std::min(persistence, 1.0));
  // Clamped as long long before narrowing, so a stored 100000 becomes 7680 rather than wrapping,
  // and 3 becomes 8.
  s.frame.width = int32(std::clamp<long long>(obs_data_get_int(d, "frame-width"), kMinFrame, kMaxFrameWidth));
  s.frame.height =
      int32(std::clamp<long long>(obs_data_get_int(d, "frame-height"), kMinFrame, kMaxFrameHeight));
  const long long bits = obs_data_get_int(d, "mode");
  // Only 8 and 32 select a mode. 0, or any other number such as 16, leaves the frame to the first
  // filter's mode.
  s.frame.pixelMode = bits == 8 || bits == 32 ? pixelModeOfBits(int(bits)) : kFirstFiltersMode;
  // Unlike the frame's size, 0 is kept here: it makes the source take the frame's size.
  s.width = int32(std::clamp<long long>(obs_data_get_int(d, "width"), 0, kMaxFrameWidth));
  s.height = int32(std::clamp<long long>(obs_data_get_int(d, "height"), 0, kMaxFrameHeight));
  const std::string fit = obs_data_get_string(d, "fit");
  // Any string but cover or stretch, the empty one included, gives contain. Likewise, anything but
  // smooth gives nearest.
  s.fit = fit == "cover" ? Fit::Cover : fit == "stretch" ? Fit::Stretch : Fit::Contain;
  s.scale =
      std::string(obs_data_get_string(d, "scale")) == "smooth" ? ScaleFilter::Smooth : ScaleFilter::Nearest;
  return s;
}

obs_properties_t* makeProperties(const PluginCatalog& catalog, const std::string& followed) {
  obs_properties_t* p = obs_properties_create();

  obs_property_t* sound = obs_properties_add_list(p, "sound", obs_module_text("Sound"), OBS_COMBO_TYPE_LIST,
                                                  OBS_COMBO_FORMAT_STRING);
  // The empty value is the output mix, the same empty name that SoundFollower::follow() takes as
  // the mix.
  obs_property_list_add_string(sound, obs_module_text("Sound.Mix"), "");
  std::vector<std::string> names;
  obs_enum_sources(
      [](void* param, obs_source_t* source) {
        // Only sources that output audio are offered. Returning true keeps the enumeration going.
        if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) != 0)
          static_cast<std::vector<std::string>*>(param)->push_back(obs_source_get_name(source));
        return true;
      },
      &names);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) obs_property_list_add_string(sound, n.c_str(), n.c_str());
  // A followed sound that is gone for now stays chosen (it is followed again
  // when it comes back).
  if (!followed.empty() && std::find(names.begin(), names.end(), followed) == names.end()) {
    // The entry's value is the plain name; only its label carries the missing mark.
    const std::string label = followed + " " + obs_module_text("Sound.Missing");
    obs_property_list_add_string(sound, label.c_str(), followed.c_str());
  }

  obs_property_t* draws = obs_properties_add_list(p, "draws", obs_module_text("Draws"), OBS_COMBO_TYPE_LIST,
                                                  OBS_COMBO_FORMAT_STRING);
  // The two special values come first, then the catalogue's filters in catalogue order.
  obs_property_list_add_string(draws, obs_module_text("Draws.Every"), kEveryFilter);
  obs_property_list_add_string(draws, obs_module_text("Draws.Scenes"), kScenesBelow);
  for (const ElementEntry& e : catalog.elements)
    obs_property_list_add_string(draws, e.name.c_str(), e.name.c_str());
  obs_properties_add_text(p, "scenes", obs_module_text("Scenes"), OBS_TEXT_MULTILINE);

  // These limits match readSettings()'s clamps, so a value entered here comes back unchanged.
  obs_properties_add_float(p, "scene-seconds", obs_module_text("SceneSeconds"), 0.1, 86400, 1);
  obs_properties_add_float(p, "scene-jitter", obs_module_text("SceneJitter"), 0, 3600, 1);
  obs_properties_add_bool(p, "shuffle", obs_module_text("Shuffle"));
  obs_properties_add_int(p, "seed", obs_module_text("Seed"), 0, 2147483647, 1);
  obs_properties_add_float_slider(p, "beat-cuts", obs_module_text("BeatCuts"), 0, 10, 0.1);
  obs_properties_add_float(p, "min-scene-seconds", obs_module_text("MinSceneSeconds"), 0, 3600, 1);
  obs_properties_add_float(p, "crossfade", obs_module_text("Crossfade"), 0, 60, 0.5);
  // Any negative position means each filter's own persistence; 0 to 1 is used as given.
  obs_properties_add_float_slider(p, "persistence", obs_module_text("Persistence"), -1, 1, 0.01);

  obs_properties_add_int(p, "frame-width", obs_module_text("FrameWidth"), kMinFrame, kMaxFrameWidth, 1);
  obs_properties_add_int(p, "frame-height", obs_module_text("FrameHeight"), kMinFrame, kMaxFrameHeight, 1);
  obs_property_t* mode =
      obs_properties_add_list(p, "mode", obs_module_text("Mode"), OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  obs_property_list_add_int(mode, obs_module_text("Mode.Own"), 0);
  obs_property_list_add_int(mode, obs_module_text("Mode.8"), 8);
  obs_property_list_add_int(mode, obs_module_text("Mode.32"), 32);
  obs_properties_add_int(p, "width", obs_module_text("Width"), 0, kMaxFrameWidth, 1);
  obs_properties_add_int(p, "height", obs_module_text("Height"), 0, kMaxFrameHeight, 1);
  obs_property_t* fit =
      obs_properties_add_list(p, "fit", obs_module_text("Fit"), OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  // The list values are the strings readSettings() compares. Each label's text key is the value
  // with a Fit. or Scale. prefix.
  for (const char* f : {"contain", "cover", "stretch"})
    obs_property_list_add_string(fit, obs_module_text((std::string("Fit.") + f).c_str()), f);
  obs_property_t* scale = obs_properties_add_list(p, "scale", obs_module_text("Scale"), OBS_COMBO_TYPE_LIST,
                                                  OBS_COMBO_FORMAT_STRING);
  for (const char* f : {"nearest", "smooth"})
    obs_property_list_add_string(scale, obs_module_text((std::string("Scale.") + f).c_str()), f);
  return p;
}

}  // namespace tw::obs
