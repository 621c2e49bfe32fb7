/*
 * Applies Commands to the show engine and its Rotation, and keeps the live flags a front-end reads
 * back. apply switches on the command kind: scene moves and show values go to the engine, and
 * toggles go to live_. It returns true for a hold that changed, scene seconds, cross-fade, beat
 * cuts, persistence, pause and blackout, and false for every other kind. state gathers the scene,
 * hold, pause, blackout and show values into a ControlState for control surfaces.
 */
#include "live/control/Steering.h"

#include <cstdio>

namespace tw {
namespace {

// A toggle's command: −1 flips, else 0 or 1 sets.
bool toggled(double value, bool now) { return value < 0 ? !now : value != 0; }

}  // namespace

Steering::Steering(ShowEngine& engine, bool holdable, std::optional<float> persistence,
                   std::function<void(const std::string&)> say)
    : engine_(engine), holdable_(holdable), persistence_(persistence), say_(std::move(say)) {}

bool Steering::apply(const Command& c) {
  Rotation& r = engine_.rotation();
  const auto say = [&](const std::string& line) {
    if (say_) say_(line);
  };
  switch (c.kind) {
    case Command::Kind::Next:
      r.next();
      return false;
    case Command::Kind::Previous:
      r.previous();
      return false;
    case Command::Kind::Select: {
      const std::vector<Scene>& scenes = engine_.scenes();
      // A name goes through findScene; a number counts scenes from 1, so value 3 selects index 2.
      // Either miss is told to the user and changes nothing.
      int to = -1;
      if (!c.scene.empty()) {
        to = findScene(scenes, c.scene);
      } else if (c.value >= 1 && c.value <= double(scenes.size())) {
        to = int(c.value) - 1;
      }
      if (to < 0)
        say("no scene " + (c.scene.empty() ? std::to_string(long(c.value)) : "\"" + c.scene + "\"") +
            " in the show");
      else
        r.select(to);
      return false;
    }
    case Command::Kind::Hold:
      // No change when holding is not allowed or the wanted state equals the current one: value 1
      // while held, or 0 while not, returns false.
      if (!holdable_ || toggled(c.value, r.held()) == r.held()) return false;
      r.hold(!r.held());
      say(r.held() ? "scene held" : "the show goes on");
      return true;
    case Command::Kind::SceneSeconds:
      r.setSceneSeconds(c.value);
      return true;
    case Command::Kind::Crossfade:
      if (!engine_.setCrossfadeSeconds(c.value))
        say("cross-fades need a show of several scenes started with --crossfade");
      return true;
    case Command::Kind::BeatCuts:
      engine_.setBeatCuts(c.value);
      return true;
    case Command::Kind::Persistence:
      // A negative value turns persistence off; state() then reports -1.
      persistence_ = c.value < 0 ? std::nullopt : std::optional<float>(float(c.value));
      engine_.setPersistence(persistence_);
      return true;
    case Command::Kind::Pause:
      live_.paused = toggled(c.value, live_.paused);
      return true;
    case Command::Kind::Blackout:
      live_.blackout = toggled(c.value, live_.blackout);
      return true;
    case Command::Kind::Fullscreen:
      live_.fullscreen = toggled(c.value, live_.fullscreen);
      return false;
    case Command::Kind::Help:
      live_.help = toggled(c.value, live_.help);
      return false;
    case Command::Kind::Info:
      live_.info = toggled(c.value, live_.info);
      return false;
    case Command::Kind::Settings:
      // The filters hear of it as the area opens and closes; what they print
      // keeps its place among the host's lines.
      if (toggled(c.value, live_.settings) != live_.settings) {
        live_.settings = !live_.settings;
        std::fflush(stdout);
        engine_.setSettingsOpen(live_.settings);
        std::fflush(stdout);
      }
      return false;
    case Command::Kind::Modifiers:
      // The value is taken as the held keys as they stand, not toggled.
      live_.modifiers = uint32_t(c.value);
      return false;
    case Command::Kind::Quit:
      // Only a flag in live_; nothing here stops the show.
      live_.quit = true;
      return false;
  }
  return false;
}

ControlState Steering::state() const {
  ControlState st;
  st.scene = engine_.sceneName();
  const Rotation& r = engine_.rotation();
  st.held = r.held();
  st.paused = live_.paused;
  st.blackout = live_.blackout;
  st.sceneSeconds = r.options().sceneSeconds;
  st.crossfade = r.options().crossfadeSeconds;
  st.beatCuts = r.options().beatCuts;
  // -1 stands for no persistence, matching ControlState's default.
  st.persistence = persistence_ ? double(*persistence_) : -1;
  return st;
}

}  // namespace tw
