// A show on the drawing thread: the scenes' filters running (the current
// scene's, an incoming one's during a cross-fade, and the next one's loaded
// and prepared ahead, so that a change costs no frame), the rotation deciding
// which draws, and the picture handed on: a scene's own frame, exactly as its
// filters draw it alone from its start, or a cross-fade's RGB mix.
//
// A show of one scene is the frame engine itself: same frames, same mode.
// Scenes of several pixel modes are shown as 32-bit frames (8-bit scenes
// through the palette, the same colours).
#pragma once

#include "engine/frame/FrameEngine.h"
#include "engine/show/Onsets.h"
#include "engine/show/Rotation.h"
#include "engine/show/Scene.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class ShowEngine {
 public:
  ShowEngine() = default;
  ~ShowEngine() { stop(); }
  ShowEngine(const ShowEngine&) = delete;
  ShowEngine& operator=(const ShowEngine&) = delete;

  // Starts the first scene for frames of geometry `g` (pixelMode 1 or 2 for
  // every scene, or kFirstFiltersMode: each scene's first filter's own) at
  // `fps`. False with a one-line reason when no scene will start.
  bool start(std::vector<Scene> scenes, const ShowOptions& options, const HostDirs& dirs,
             const FrameGeometry& g, std::optional<float> persistence, double fps, std::string* error);
  void stop();
  bool running() const { return current_ != nullptr; }

  // Frame n (the next in order): the rotation moves on, the scenes due draw
  // (frame counts from each scene's start), and frame() holds the picture.
  void draw(const SoundFrame& sound);
  // A frame left out (a live run's late frame): the show's clock moves on,
  // the pictures fade as if drawn.
  void skip();

  // What steers the rotation (live keys, controllers).
  Rotation& rotation() { return *rotation_; }
  const Rotation& rotation() const { return *rotation_; }
  // Changed while running (controllers). Beat cuts: a sensitivity, 0 for
  // none. Cross-fades: false when the show started with hard cuts (its
  // frames are then in the scenes' own mode, which a blend cannot keep).
  void setBeatCuts(double sensitivity);
  bool setCrossfadeSeconds(double seconds);
  // The settings area (a key opens it): settingsOpened on the filters of the
  // scene shown, settingsClosed when it closes. Open, it follows the show: a
  // scene that goes is closed before it stops, the one that comes opened.
  void setSettingsOpen(bool open);
  bool settingsOpen() const { return settingsOpen_; }
  // What the open area shows: the scene's filters, in order.
  const std::vector<FilterSettings>& settings() const { return settings_; }
  // The fade of every scene from the next frame on (empty: each scene's
  // first filter's own).
  void setPersistence(std::optional<float> persistence);

  const Frame& frame() const { return *shown_; }
  // The geometry of the frames shown (their mode settled).
  const FrameGeometry& geometry() const { return shownGeometry_; }
  const uint32* palette32() const;
  const std::vector<Scene>& scenes() const { return scenes_; }
  // The scene shown (the incoming one from the middle of a cross-fade on;
  // before the first frame, the one that will show first), and how many
  // times the scene shown has changed.
  int scene() const { return showing_; }
  long changes() const { return changes_; }
  std::string sceneName() const;
  // Each filter's drawing time over the whole show, in the scenes' order;
  // and the drawing times of the scenes drawing now.
  std::vector<FilterTiming> timings() const;
  std::vector<FilterTiming> sceneTimings() const;
  // The pixel mode the scene shown draws in.
  int32 sceneMode() const;
  // Scenes that would not start (one line each), to tell the user once.
  std::vector<std::string> takeProblems();

 private:
  struct Running {
    int scene = -1;
    FrameEngine engine;
    bool drawn = false;  // started drawing: not a scene loaded ahead
  };
  std::unique_ptr<Running> startScene(int scene);
  void retire(std::unique_ptr<Running>& r);
  void prepareAhead();
  void show(Rotation::Step step, const SoundFrame* sound);

  std::vector<Scene> scenes_;
  HostDirs dirs_;
  FrameGeometry asked_;
  std::optional<float> persistence_;
  double fps_ = 60;
  std::unique_ptr<Rotation> rotation_;
  std::unique_ptr<OnsetDetector> onsets_;
  std::unique_ptr<Running> current_, incoming_, ahead_;
  void followSettings();
  bool settingsOpen_ = false;
  Running* settingsOn_ = nullptr;  // the scene whose filters were told settingsOpened
  std::vector<FilterSettings> settings_;
  FrameGeometry shownGeometry_;
  std::unique_ptr<Frame> mixed_;  // a cross-fade's or a converted scene's picture
  const Frame* shown_ = nullptr;
  int showing_ = -1;
  long changes_ = 0;
  std::vector<bool> failed_;  // scenes that would not start
  std::vector<std::string> problems_;
  struct Totals {
    long frames = 0;
    double micros = 0, worst = 0;
    // Adds the timings, by filter name, keeping the order first seen.
    static void add(const std::vector<FilterTiming>& timings, std::map<std::string, Totals>* all,
                    std::vector<std::string>* order);
  };
  std::vector<std::string> timingOrder_;
  std::map<std::string, Totals> totals_;
};

}  // namespace tw
