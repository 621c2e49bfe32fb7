// The commands applied to a running show of real filters: scenes chosen by
// name (any case) or number, refused when unknown, next and previous, hold
// where the run allows it, a scene's stay shortened while it runs, the
// settings area opened on the scene shown, and the state a control surface
// is sent.
#include "live/control/Steering.h"

#include "engine/addons/Catalog.h"
#include "engine/show/Scene.h"

#include <gtest/gtest.h>

namespace {

using tw::Command;
using K = Command::Kind;

struct Show {
  tw::HostDirs dirs = tw::defaultDirs();
  tw::Catalog catalog;
  tw::ShowEngine engine;
  tw::SoundFrame silence;
  std::vector<std::string> said;
  Show() {
    std::string error;
    EXPECT_TRUE(tw::openCatalog(dirs, &catalog, &error)) << error;
    std::vector<tw::Scene> scenes;
    EXPECT_TRUE(tw::parseShow("FFT Scope\nZiduv\nFfT Moorvista\n", catalog, &scenes, &error)) << error;
    tw::ShowOptions o;
    o.sceneSeconds = 1000;
    o.crossfadeSeconds = 0;
    EXPECT_TRUE(engine.start(scenes, o, dirs, tw::FrameGeometry{}, std::nullopt, 60, &error)) << error;
    // Named before its first frame too (a title set as the window opens).
    EXPECT_EQ(engine.sceneName(), "FFT Scope");
    engine.draw(silence);
  }
  tw::Steering steer(bool holdable) {
    return tw::Steering(engine, holdable, std::nullopt, [this](const std::string& l) { said.push_back(l); });
  }
  std::string after(tw::Steering& s, const Command& c) {
    s.apply(c);
    engine.draw(silence);
    return engine.sceneName();
  }
};

TEST(Steering, ScenesByNameNumberNextAndPrevious) {
  Show show;
  tw::Steering s = show.steer(true);
  EXPECT_EQ(show.engine.sceneName(), "FFT Scope");
  EXPECT_EQ(show.after(s, {K::Select, -1, "ziduv"}), "Ziduv");
  EXPECT_EQ(show.after(s, {K::Select, 3, {}}), "FfT Moorvista");
  EXPECT_EQ(show.after(s, {K::Next, -1, {}}), "FFT Scope");
  EXPECT_EQ(show.after(s, {K::Previous, -1, {}}), "FfT Moorvista");
  EXPECT_TRUE(show.said.empty());
  EXPECT_EQ(show.after(s, {K::Select, -1, "Nowhere"}), "FfT Moorvista");
  EXPECT_EQ(show.after(s, {K::Select, 4, {}}), "FfT Moorvista");
  ASSERT_EQ(show.said.size(), 2u);
  EXPECT_EQ(show.said[0], "no scene \"Nowhere\" in the show");
  EXPECT_EQ(show.said[1], "no scene 4 in the show");
}

TEST(Steering, HoldWhereAllowedAndAStayShortenedWhileItRuns) {
  Show show;
  tw::Steering fixed = show.steer(false);
  fixed.apply({K::Hold, -1, {}});
  EXPECT_FALSE(show.engine.rotation().held()) << "one scene of filters given: held for good, no toggle";
  tw::Steering s = show.steer(true);
  EXPECT_TRUE(s.apply({K::Hold, 1, {}}));
  EXPECT_TRUE(show.engine.rotation().held());
  EXPECT_FALSE(s.apply({K::Hold, 1, {}})) << "already held";
  EXPECT_TRUE(s.apply({K::Hold, -1, {}}));
  EXPECT_FALSE(show.engine.rotation().held());
  // A stay of half a second, from the scene's start: it ends within 30 frames.
  s.apply({K::SceneSeconds, 0.5, {}});
  int frames = 0;
  while (show.engine.sceneName() == "FFT Scope" && frames < 100) {
    show.engine.draw(show.silence);
    ++frames;
  }
  EXPECT_EQ(show.engine.sceneName(), "Ziduv");
  EXPECT_LE(frames, 30);
  EXPECT_EQ(s.state().sceneSeconds, 0.5);
}

TEST(Steering, SettingsFollowTheSceneShownAndTheStateIsReported) {
  Show show;
  tw::Steering s = show.steer(true);
  s.apply({K::Select, 3, {}});
  show.engine.draw(show.silence);
  s.apply({K::Settings, -1, {}});
  ASSERT_EQ(show.engine.settings().size(), 1u);
  EXPECT_EQ(show.engine.settings()[0].name, "FfT Moorvista");
  EXPECT_TRUE(show.engine.settings()[0].view);
  EXPECT_EQ(show.engine.settings()[0].params.size(), 5u);
  // Open while the scene changes: the area follows it.
  show.after(s, {K::Select, 1, {}});
  ASSERT_EQ(show.engine.settings().size(), 1u);
  EXPECT_EQ(show.engine.settings()[0].name, "FFT Scope");
  EXPECT_FALSE(show.engine.settings()[0].view);
  s.apply({K::Settings, 0, {}});
  EXPECT_TRUE(show.engine.settings().empty());

  s.apply({K::Persistence, 0.25, {}});
  s.apply({K::Blackout, -1, {}});
  s.apply({K::Pause, 1, {}});
  s.apply({K::Modifiers, 0x104, {}});
  const tw::ControlState st = s.state();
  EXPECT_EQ(st.scene, "FFT Scope");
  EXPECT_FLOAT_EQ(float(st.persistence), 0.25f);
  EXPECT_TRUE(st.blackout);
  EXPECT_TRUE(st.paused);
  EXPECT_EQ(s.live().modifiers, 0x104u);
  EXPECT_FALSE(s.live().quit);
  s.apply({K::Quit, -1, {}});
  EXPECT_TRUE(s.live().quit);
}

}  // namespace
