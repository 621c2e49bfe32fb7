/*
 * Runs the OBS visualiser source across OBS's threads. update() reads the settings, applies the
 * size and the followed sound at once, and leaves the rest in pending_ under settingsMutex_.
 * tick() takes pending_ under the shared drawingLock(). It either restarts the show or adjusts its
 * live values, then analyses the sound and draws one frame. render() uploads a fresh frame, either
 * as palette indices for the module's palette effect or as a scaled BGRX picture, and draws it.
 * ModuleState, set at module load, gives every source the catalogue, directories and palette
 * effect.
 */
#include "VisualiserSource.h"

#include "FrameUpload.h"

#include "engine/show/Scene.h"

#include <obs-module.h>
#include <util/platform.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace tw::obs {
namespace {

ModuleState& state() {
  static ModuleState s;
  return s;
}

// OBS's rate as a fraction: 60000/1001 gives about 59.94. With no video info or a zero term, the
// rate is 30.
double obsFps() {
  obs_video_info v{};
  if (!obs_get_video_info(&v) || v.fps_num == 0 || v.fps_den == 0) return 30;
  return double(v.fps_num) / double(v.fps_den);
}

// The followed sound is looked for again about once a second while it is
// missing.
constexpr int kPollTicks = 60;

}  // namespace

const ModuleState& moduleState() { return state(); }
void setModuleState(ModuleState s) { state() = std::move(s); }

// One mutex for every source. It guards each show and its frame, started_, fresh_ and the
// textures' contents between tick(), render() and the state procedure.
std::mutex& drawingLock() {
  static std::mutex m;
  return m;
}

// The new name goes into the stored settings and pending_ without setting changed_, so a rename
// does not by itself trigger a restart.
VisualiserSource::VisualiserSource(obs_data_t* settings, obs_source_t* self)
    : self_(self), follower_(&sound_, [this](const std::string& name) {
        // Saved with the scene collection under the name the user sees.
        obs_data_t* data = obs_source_get_settings(self_);
        obs_data_set_string(data, "sound", name.c_str());
        obs_data_release(data);
        std::lock_guard<std::mutex> lock(settingsMutex_);
        pending_.sound = name;
      }) {
  // What a script or a test may ask of a running source.
  proc_handler_add(
      obs_source_get_proc_handler(self_),
      "void tidewave_state(out int frames, out bool attached, out string sound, out string scene)",
      [](void* data, calldata_t* cd) {
        auto* source = static_cast<VisualiserSource*>(data);
        calldata_set_int(cd, "frames", source->drawn_);
        calldata_set_bool(cd, "attached", source->follower_.attached());
        calldata_set_string(cd, "sound", source->follower_.name().c_str());
        std::string scene;
        {
          std::lock_guard<std::mutex> lock(drawingLock());
          // Only a started show that has drawn a frame is asked for its scene; otherwise the scene
          // is reported empty.
          if (source->started_ && source->drawn_ > 0) scene = source->show_.sceneName();
        }
        calldata_set_string(cd, "scene", scene.c_str());
      },
      this);
  // This leaves changed_ set, so the first tick while the source is shown starts the show.
  update(settings);
}

VisualiserSource::~VisualiserSource() {
  {
    std::lock_guard<std::mutex> lock(drawingLock());
    show_.stop();
  }
  if (texture_ != nullptr || indices_ != nullptr || palette_ != nullptr) {
    obs_enter_graphics();
    for (gs_texture_t* t : {texture_, indices_, palette_})
      if (t != nullptr) gs_texture_destroy(t);
    obs_leave_graphics();
  }
}

void VisualiserSource::update(obs_data_t* settings) {
  SourceSettings s = readSettings(settings);
  // The size is taken at once, so OBS's width and height callbacks see it before the next tick
  // rebuilds the scaler.
  width_ = uint32_t(s.sourceWidth());
  height_ = uint32_t(s.sourceHeight());
  follower_.follow(s.sound);
  std::lock_guard<std::mutex> lock(settingsMutex_);
  pending_ = std::move(s);
  changed_ = true;
}

void VisualiserSource::restart(const SourceSettings& s) {
  show_.stop();
  started_ = false;
  running_ = s;
  problem_.clear();
  const ModuleState& m = moduleState();
  // The engine's catalogue is built from the module's once, on the first restart, and then kept.
  if (catalog_.filters.empty()) catalog_ = engineCatalog(m.catalog);
  std::vector<Scene> scenes;
  std::string error;
  bool ok = true;
  if (s.draws == kEveryFilter) {
    ok = loadShow("all", catalog_, &scenes, &error);
  } else if (s.draws == kScenesBelow) {
    ok = parseShow(s.scenes, catalog_, &scenes, &error);
  } else if (const FilterInfo* f = findFilter(catalog_, s.draws)) {
    scenes.push_back(Scene{{f}});
  } else {
    ok = false;
    error = "no filter \"" + s.draws + "\" among the add-ons found";
  }
  if (ok) ok = show_.start(std::move(scenes), s.show, m.dirs, s.frame, s.persistence, obsFps(), &error);
  // running_ already holds these settings and started_ stays false, so the same settings are not
  // tried again until another update, and render() shows black.
  if (!ok) {
    problem_ = error;
    blog(LOG_WARNING, "[tidewave] \"%s\" draws nothing: %s", obs_source_get_name(self_), error.c_str());
    return;
  }
  scaler_ = Scaler(show_.geometry(), s.sourceWidth(), s.sourceHeight(), s.fit, s.scale);
  started_ = true;
}

void VisualiserSource::tick() {
  // The count runs on every tick, shown or not, so a missing sound is looked for even while the
  // source is hidden.
  if (--pollIn_ <= 0) {
    follower_.poll();
    pollIn_ = kPollTicks;
  }
  // Drawn while shown anywhere (preview, program, a projector): a hidden
  // source costs nothing.
  if (!obs_source_showing(self_)) return;
  // Lock order is drawingLock() then settingsMutex_; this is the only place both are held.
  std::lock_guard<std::mutex> lock(drawingLock());
  {
    std::lock_guard<std::mutex> settings(settingsMutex_);
    if (changed_) {
      changed_ = false;
      // Only a change of what is drawn restarts the filters; the show's
      // values change while it runs, as a controller changes them.
      SourceSettings next = pending_;
      // The sound is left out: update() already followed it. same is next with the live values put
      // back to the running ones, so it differs from running_ only when something that needs a
      // restart changed, such as the seed, shuffle, jitter, frame or size.
      next.sound = running_.sound;
      SourceSettings same = next;
      same.show.sceneSeconds = running_.show.sceneSeconds;
      same.show.beatCuts = running_.show.beatCuts;
      same.show.crossfadeSeconds = running_.show.crossfadeSeconds;
      same.persistence = running_.persistence;
      // A new crossfade length goes live only when the rotation already blends and the new length
      // is above 0. For example, 3→5 while blending is applied live, but 3→0, or any change while
      // not blending, restarts.
      const bool blends = started_ && show_.rotation().crossfadeFrames() > 0;
      const bool crossfadeKept = next.show.crossfadeSeconds == running_.show.crossfadeSeconds ||
                                 (blends && next.show.crossfadeSeconds > 0);
      if (!started_ || !(same == running_) || !crossfadeKept) {
        restart(pending_);
      } else if (!(next == running_)) {
        show_.rotation().setSceneSeconds(next.show.sceneSeconds);
        show_.setBeatCuts(next.show.beatCuts);
        if (next.show.crossfadeSeconds != running_.show.crossfadeSeconds)
          show_.setCrossfadeSeconds(next.show.crossfadeSeconds);
        if (next.persistence != running_.persistence) show_.setPersistence(next.persistence);
        running_ = next;
      }
      // running_ takes the current sound name either way, so a sound change alone never counts as
      // a difference later.
      running_.sound = pending_.sound;
    }
  }
  if (!started_) return;
  sound_.analyse(int64_t(os_gettime_ns()), &sound_frame_);
  show_.draw(sound_frame_);
  for (const std::string& p : show_.takeProblems())
    blog(LOG_WARNING, "[tidewave] \"%s\": a scene left the show: %s", obs_source_get_name(self_), p.c_str());
  // fresh_ tells render() that a new frame is waiting; drawn_ counts frames for the state
  // procedure.
  fresh_ = true;
  ++drawn_;
}

namespace {

// (Re)makes `t` as a dynamic texture of this size and format.
bool ensureTexture(gs_texture_t** t, uint32_t w, uint32_t h, gs_color_format format) {
  // The texture is replaced unless its size and format already match. Only a failed creation
  // returns false; a failed map just leaves the texture uncleared.
  if (*t != nullptr && gs_texture_get_width(*t) == w && gs_texture_get_height(*t) == h &&
      gs_texture_get_color_format(*t) == format)
    return true;
  if (*t != nullptr) gs_texture_destroy(*t);
  *t = gs_texture_create(w, h, format, 1, nullptr, GS_DYNAMIC);
  if (*t == nullptr) return false;
  // Black until the first frame.
  uint8_t* bytes = nullptr;
  uint32_t line = 0;
  if (gs_texture_map(*t, &bytes, &line)) {
    // line is the mapped row pitch, so line × h clears every row including its padding.
    std::memset(bytes, 0, size_t(line) * h);
    gs_texture_unmap(*t);
  }
  return true;
}

void drawWith(gs_effect_t* effect, gs_texture_t* texture, gs_texture_t* palette, uint32_t w, uint32_t h) {
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
  if (palette != nullptr) gs_effect_set_texture(gs_effect_get_param_by_name(effect, "palette"), palette);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, w, h);
}

}  // namespace

void VisualiserSource::uploadIndexed() {
  const Frame& f = show_.frame();
  const FrameGeometry& g = f.geometry();
  // The indices go into an R8 texture of the frame's size, and the palette into a 256 × 1 BGRX
  // texture.
  if (!ensureTexture(&indices_, uint32_t(g.width), uint32_t(g.height), GS_R8) ||
      !ensureTexture(&palette_, 256, 1, GS_BGRX))
    return;
  uint8_t* bytes = nullptr;
  uint32_t line = 0;
  if (gs_texture_map(indices_, &bytes, &line)) {
    writeIndices(f, bytes, line);
    gs_texture_unmap(indices_);
  }
  // The palette goes up when it changes (filters set it at start).
  const uint32* colours = show_.palette32();
  // paletteShown_ mirrors the texture and is updated only after a successful map, so a failed map
  // is retried on the next frame.
  if (std::memcmp(colours, paletteShown_, sizeof paletteShown_) != 0 &&
      gs_texture_map(palette_, &bytes, &line)) {
    std::memcpy(bytes, colours, sizeof paletteShown_);
    std::memcpy(paletteShown_, colours, sizeof paletteShown_);
    gs_texture_unmap(palette_);
  }
}

void VisualiserSource::uploadScaled(uint32_t w, uint32_t h) {
  if (!ensureTexture(&texture_, w, h, GS_BGRX)) return;
  // update() changes the size at once, but the scaler changes only at the next restart. Until then
  // the sizes differ and the texture keeps its previous picture.
  if (scaler_.outWidth() != int32(w) || scaler_.outHeight() != int32(h)) return;
  uint8_t* bytes = nullptr;
  uint32_t line = 0;
  if (gs_texture_map(texture_, &bytes, &line)) {
    scaler_.scale(show_.frame(), show_.palette32(), bytes, line);
    gs_texture_unmap(texture_);
  }
}

void VisualiserSource::render() {
  const uint32_t w = width_, h = height_;
  gs_effect_t* palette = moduleState().palette;
  bool indexed = false;
  {
    std::lock_guard<std::mutex> lock(drawingLock());
    const bool drawing = started_ && drawn_ > 0;
    // The GPU palette path needs a compiled effect, a frame that is not 32-bit, and an identity
    // scaler at the source's size. Any other drawn frame is scaled on the CPU.
    indexed = drawing && palette != nullptr && show_.geometry().pixelMode != kMode32 && scaler_.identity() &&
              uint32_t(show_.geometry().width) == w && uint32_t(show_.geometry().height) == h;
    if (indexed && fresh_)
      uploadIndexed();
    else if (!indexed && drawing && fresh_)
      uploadScaled(w, h);
    else if (!indexed && !drawing)
      ensureTexture(&texture_, w, h, GS_BGRX);  // black
    // Each frame is uploaded once; later renders redraw the texture as it is.
    fresh_ = false;
  }
  // Drawn with an effect of our own either way (the source draws itself).
  if (indexed && indices_ != nullptr && palette_ != nullptr)
    drawWith(palette, indices_, palette_, w, h);
  else if (texture_ != nullptr)
    drawWith(obs_get_base_effect(OBS_EFFECT_DEFAULT), texture_, nullptr, w, h);
}

obs_source_info VisualiserSource::info() {
  obs_source_info i{};
  i.id = kId;
  i.type = OBS_SOURCE_TYPE_INPUT;
  // It draws itself, with its own effect for 8-bit frames.
  i.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  i.icon_type = OBS_ICON_TYPE_AUDIO_OUTPUT;
  i.get_name = [](void*) { return obs_module_text("Visualiser"); };
  i.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
    return new VisualiserSource(settings, source);
  };
  i.destroy = [](void* data) { delete static_cast<VisualiserSource*>(data); };
  i.get_width = [](void* data) { return static_cast<VisualiserSource*>(data)->width(); };
  i.get_height = [](void* data) { return static_cast<VisualiserSource*>(data)->height(); };
  i.get_defaults = setDefaults;
  i.get_properties = [](void* data) {
    std::string followed;
    // OBS may ask for properties with no source; then no followed sound can be listed as missing.
    if (data != nullptr) {
      auto* self = static_cast<VisualiserSource*>(data);
      obs_data_t* settings = obs_source_get_settings(self->self_);
      followed = obs_data_get_string(settings, "sound");
      obs_data_release(settings);
    }
    return makeProperties(moduleState().catalog, followed);
  };
  i.update = [](void* data, obs_data_t* settings) { static_cast<VisualiserSource*>(data)->update(settings); };
  i.video_tick = [](void* data, float) { static_cast<VisualiserSource*>(data)->tick(); };
  i.video_render = [](void* data, gs_effect_t*) { static_cast<VisualiserSource*>(data)->render(); };
  return i;
}

}  // namespace tw::obs
