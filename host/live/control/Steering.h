// What the commands do to a running show: the scene (next, previous, a scene
// by name or number, hold), the show's values (scene seconds, cross-fade,
// beat cuts, persistence), the settings area, and the state around the show
// that a live front-end keeps (pause, blackout, fullscreen, the panels, the
// held keys, quit), which it reads back and acts on. One Steering per run,
// on the drawing thread, between frames.
#pragma once

#include "engine/show/ShowEngine.h"
#include "live/control/Command.h"
#include "live/control/OscControl.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tw {

class Steering {
 public:
  // `holdable`: false when the run's filters are one scene held for good.
  // `say` gets one line for the user per refused or noted command.
  Steering(ShowEngine& engine, bool holdable, std::optional<float> persistence,
           std::function<void(const std::string&)> say);

  // The live state around the show, as the commands left it.
  struct Live {
    bool paused = false, blackout = false, fullscreen = false;
    bool help = false, info = false, settings = false;
    uint32_t modifiers = 0;  // keys held from a controller
    bool quit = false;
  };
  Live& live() { return live_; }

  // Applies one command. True when what a title or a control surface shows
  // may have changed (the scene held, paused).
  bool apply(const Command& c);
  // What a control surface shows now.
  ControlState state() const;

 private:
  ShowEngine& engine_;
  bool holdable_;
  std::optional<float> persistence_;
  std::function<void(const std::string&)> say_;
  Live live_;
};

}  // namespace tw
