#include "engine/show/ShowEngine.h"

#include "engine/show/Blend.h"

#include <platform/interface.h>

#include <algorithm>
#include <utility>

namespace tw {

bool ShowEngine::start(std::vector<Scene> scenes, const ShowOptions& options, const HostDirs& dirs,
                       const FrameGeometry& g, std::optional<float> persistence, double fps,
                       std::string* error) {
  stop();
  if (scenes.empty()) {
    *error = "no filter to draw";
    return false;
  }
  scenes_ = std::move(scenes);
  dirs_ = dirs;
  asked_ = g;
  persistence_ = persistence;
  fps_ = fps;
  rotation_ = std::make_unique<Rotation>(int(scenes_.size()), options, fps);
  onsets_ = options.beatCuts > 0 ? std::make_unique<OnsetDetector>(fps, options.beatCuts) : nullptr;
  failed_.assign(scenes_.size(), false);
  problems_.clear();
  totals_.clear();
  timingOrder_.clear();
  changes_ = 0;
  showing_ = -1;
  // The first scene starts now, so that a show that cannot start says so
  // before any frame; it becomes the current one on the first frame.
  for (int tries = 0; tries < int(scenes_.size()) && !ahead_; ++tries) {
    const int first = rotation_->current();
    ahead_ = startScene(first);
    if (!ahead_) rotation_->refuse(first);
  }
  if (!ahead_) {
    *error = problems_.empty() ? "no scene would start" : problems_.front();
    if (scenes_.size() > 1) *error = "no scene of the show would start: " + *error;
    return false;
  }
  if (scenes_.size() == 1) problems_.clear();  // said as the error, or not at all
  // One scene: its own frames. Several with cross-fades: 32-bit frames (the
  // mix is made in RGB). Several with hard cuts: every scene in the asked
  // mode, or in the first scene's own, so that no frame needs converting
  // (a scene that cannot draw it leaves the show).
  shownGeometry_ = ahead_->engine.geometry();
  if (scenes_.size() > 1 && rotation_->crossfadeFrames() > 0) {
    shownGeometry_ = FrameGeometry{g.width, g.height, 2, 0};
  } else if (scenes_.size() > 1) {
    asked_.pixelMode = shownGeometry_.pixelMode;
  }
  mixed_ = std::make_unique<Frame>(FrameGeometry{g.width, g.height, 2, 0});
  shown_ = &ahead_->engine.frame();
  return true;
}

void ShowEngine::stop() {
  settingsOpen_ = false;
  retire(current_);
  retire(incoming_);
  retire(ahead_);
  rotation_.reset();
}

std::unique_ptr<ShowEngine::Running> ShowEngine::startScene(int scene) {
  if (scene < 0 || scene >= int(scenes_.size()) || failed_[size_t(scene)]) return nullptr;
  auto r = std::make_unique<Running>();
  r->scene = scene;
  std::string why;
  if (!r->engine.start(scenes_[size_t(scene)].filters, dirs_, asked_, persistence_, &why)) {
    failed_[size_t(scene)] = true;
    problems_.push_back(why);
    return nullptr;
  }
  return r;
}

void ShowEngine::Totals::add(const std::vector<FilterTiming>& timings, std::map<std::string, Totals>* all,
                             std::vector<std::string>* order) {
  for (const FilterTiming& t : timings) {
    if (!all->count(t.name)) order->push_back(t.name);
    Totals& s = (*all)[t.name];
    s.frames += t.frames;
    s.micros += t.meanMicros * double(t.frames);
    s.worst = std::max(s.worst, t.worstMicros);
  }
}

void ShowEngine::retire(std::unique_ptr<Running>& r) {
  if (!r) return;
  // The settings area is closed on filters before they stop.
  if (r.get() == settingsOn_) {
    r->engine.closeSettings();
    settingsOn_ = nullptr;
    settings_.clear();
  }
  r->engine.stop();
  if (r->drawn) Totals::add(r->engine.timings(), &totals_, &timingOrder_);
  r.reset();
}

void ShowEngine::draw(const SoundFrame& sound) {
  if (!rotation_) return;
  const bool onset = onsets_ && onsets_->update(sound);
  show(rotation_->advance(onset), &sound);
  if (settingsOpen_) followSettings();
}

void ShowEngine::setSettingsOpen(bool open) {
  settingsOpen_ = open;
  followSettings();
}

void ShowEngine::followSettings() {
  Running* shown = nullptr;
  if (settingsOpen_)
    for (Running* r : {current_.get(), incoming_.get()})
      if (r && r->scene == showing_) shown = r;
  if (shown == settingsOn_) return;
  if (settingsOn_) settingsOn_->engine.closeSettings();
  settingsOn_ = shown;
  settings_ = shown ? shown->engine.openSettings() : std::vector<FilterSettings>{};
}

void ShowEngine::setBeatCuts(double sensitivity) {
  if (!rotation_) return;
  rotation_->setBeatCuts(sensitivity > 0 ? sensitivity : 0);
  onsets_ = sensitivity > 0 ? std::make_unique<OnsetDetector>(fps_, sensitivity) : nullptr;
}

bool ShowEngine::setCrossfadeSeconds(double seconds) {
  if (!rotation_) return false;
  const bool blends = scenes_.size() > 1 && rotation_->crossfadeFrames() > 0;
  if (!blends && seconds > 0) return false;
  rotation_->setCrossfadeSeconds(blends ? std::max(seconds, 1.0 / fps_) : 0);
  return true;
}

void ShowEngine::setPersistence(std::optional<float> persistence) {
  persistence_ = persistence;
  for (auto* r : {&current_, &incoming_, &ahead_})
    if (*r) (*r)->engine.setPersistence(persistence);
}

void ShowEngine::skip() {
  if (rotation_) show(rotation_->advance(false), nullptr);
}

void ShowEngine::show(Rotation::Step step, const SoundFrame* sound) {
  // A scene ready when due: the one loaded ahead, else started now; one
  // that will not start leaves the show, which stays where it was.
  auto take = [&](int scene) -> std::unique_ptr<Running> {
    if (ahead_ && ahead_->scene == scene) return std::move(ahead_);
    return startScene(scene);
  };
  for (;;) {
    if (step.scene < 0) break;
    if (step.sceneStarts) {
      std::unique_ptr<Running> r = take(step.scene);
      if (!r) {
        step = rotation_->refuse(step.scene);
        continue;
      }
      retire(current_);
      retire(incoming_);
      current_ = std::move(r);
    } else if (!current_ || current_->scene != step.scene) {
      // The cross-fade ended: the incoming scene goes on alone.
      retire(current_);
      current_ = std::move(incoming_);
    }
    if (step.incoming >= 0 && !(incoming_ && incoming_->scene == step.incoming)) {
      std::unique_ptr<Running> r = take(step.incoming);
      if (!r) {
        step = rotation_->refuse(step.incoming);
        continue;
      }
      retire(incoming_);
      incoming_ = std::move(r);
    }
    break;
  }
  if (!current_) return;  // no scene left: the last picture stays

  auto drawOne = [&](Running& r, long frameCount) {
    r.drawn = true;
    if (sound)
      r.engine.draw(*sound, int32(frameCount));
    else
      r.engine.skip();
  };
  drawOne(*current_, step.sceneFrame);
  const int was = showing_;
  if (incoming_ && step.incoming >= 0) {
    drawOne(*incoming_, step.incomingFrame);
    if (sound)
      blendFrames(current_->engine.frame(), incoming_->engine.frame(), palette32(), step.mix, mixed_.get());
    shown_ = mixed_.get();
    showing_ = step.incomingShown ? step.incoming : step.scene;
  } else {
    const Frame& own = current_->engine.frame();
    if (own.geometry().pixelMode == shownGeometry_.pixelMode) {
      shown_ = &own;
    } else {
      if (sound) toRgb32(own, palette32(), mixed_.get());
      shown_ = mixed_.get();
    }
    showing_ = step.scene;
  }
  if (was >= 0 && showing_ != was) ++changes_;
  // A held show changes only when asked: nothing is loaded ahead then.
  if (!incoming_ && !rotation_->held()) prepareAhead();
}

// The scene that comes next, loaded and prepared while the current one
// plays, so that it can start on time.
void ShowEngine::prepareAhead() {
  const int next = rotation_->upcoming();
  if (next < 0 || next == current_->scene || (ahead_ && ahead_->scene == next)) return;
  retire(ahead_);
  ahead_ = startScene(next);
  if (!ahead_) rotation_->refuse(next);
}

const uint32* ShowEngine::palette32() const { return tw_system_palette32(); }

std::string ShowEngine::sceneName() const {
  // Before the first frame: the scene that will show first (started ahead).
  const int scene = showing_ >= 0 ? showing_ : ahead_ ? ahead_->scene : -1;
  return scene >= 0 && scene < int(scenes_.size()) ? scenes_[size_t(scene)].name() : std::string();
}

std::vector<FilterTiming> ShowEngine::timings() const {
  std::map<std::string, Totals> all = totals_;
  std::vector<std::string> order = timingOrder_;
  for (const Running* r : {current_.get(), incoming_.get()})
    if (r && r->drawn) Totals::add(r->engine.timings(), &all, &order);
  std::vector<FilterTiming> out;
  for (const std::string& name : order) {
    const Totals& s = all[name];
    out.push_back({name, s.frames, s.frames > 0 ? s.micros / double(s.frames) : 0.0, s.worst});
  }
  return out;
}

std::vector<FilterTiming> ShowEngine::sceneTimings() const {
  std::vector<FilterTiming> out;
  for (const Running* r : {current_.get(), incoming_.get()})
    if (r && r->drawn)
      for (const FilterTiming& t : r->engine.timings()) out.push_back(t);
  return out;
}

int32 ShowEngine::sceneMode() const {
  const Running* r = incoming_ && showing_ == incoming_->scene ? incoming_.get() : current_.get();
  return r ? r->engine.geometry().pixelMode : shownGeometry_.pixelMode;
}

std::vector<std::string> ShowEngine::takeProblems() { return std::exchange(problems_, {}); }

}  // namespace tw
