// The OBS source in libobs itself (ObsSession): every filter at OBS's rate,
// reacting to the sound it follows; the picture as the engine draws it; the
// settings saved and loaded; the followed sound switched, renamed, removed
// and added again while running; sources made and destroyed while sound
// flows, with libobs counting no allocation left at shutdown.
#include "ObsSession.h"

#include "engine/addons/PluginCatalog.h"
#include "engine/show/ShowEngine.h"
#include "engine/sound/PushedSound.h"
#include "output/Image.h"
#include "output/Scaler.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw::obstest {
namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ObsSession::get().start(&error)) << error;
  }
  void TearDown() override {
    const long leaked = ObsSession::get().stop();
    EXPECT_EQ(leaked, 0) << "libobs counts allocations never freed at shutdown";
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// A source made by the test, released at the end of the scope.
struct Source {
  obs_source_t* s = nullptr;
  Source(const char* id, const char* name, obs_data_t* settings) {
    s = obs_source_create(id, name, settings, nullptr);
  }
  ~Source() {
    if (s != nullptr) {
      obs_source_remove(s);
      obs_source_release(s);
    }
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
};

obs_data_t* toneSettings(double frequency) {
  obs_data_t* d = obs_data_create();
  obs_data_set_double(d, "frequency", frequency);
  return d;
}

obs_data_t* visSettings(const std::string& sound, const std::string& draws) {
  obs_data_t* d = obs_data_create();
  obs_data_set_string(d, "sound", sound.c_str());
  obs_data_set_string(d, "draws", draws.c_str());
  return d;
}

long litPixels(const OutputFrame& f) {
  long lit = 0;
  for (size_t i = 0; i < f.bgra.size(); i += 4) lit += (f.bgra[i] | f.bgra[i + 1] | f.bgra[i + 2]) != 0;
  return lit;
}

TEST(ObsSource, DrawsTheFollowedToneAtObsRate) {
  obs_data_t* ts = toneSettings(1000);
  Source tone(kToneId, "Tone", ts);
  obs_data_release(ts);
  obs_set_output_source(1, tone.s);
  obs_data_t* vs = visSettings("Tone", "FFT Scope");
  Source vis("tidewave_visualiser", "Visualiser", vs);
  obs_data_release(vs);
  ASSERT_NE(vis.s, nullptr);
  obs_set_output_source(0, vis.s);
  const OutputFrame f = ObsSession::get().frameAfter(30);
  const VisState st = stateOf(vis.s);
  EXPECT_TRUE(st.attached);
  EXPECT_EQ(st.sound, "Tone");
  EXPECT_EQ(st.scene, "FFT Scope");
  EXPECT_GT(st.frames, 20);
  EXPECT_GT(litPixels(f), 100);
  obs_set_output_source(0, nullptr);
  obs_set_output_source(1, nullptr);
}

// The test's visualiser following `sound`, on OBS's output.
struct Shown {
  Source vis;
  Shown(const std::string& sound, const std::string& draws, obs_data_t* extra = nullptr)
      : vis("tidewave_visualiser", "Visualiser", nullptr) {
    obs_data_t* d = visSettings(sound, draws);
    if (extra != nullptr) obs_data_apply(d, extra);
    obs_source_update(vis.s, d);
    obs_data_release(d);
    obs_set_output_source(0, vis.s);
    // A video source's update waits for OBS's next video tick.
    ObsSession::get().waitFrames(2);
  }
  ~Shown() { obs_set_output_source(0, nullptr); }
};

struct Tone {
  Source source;
  Tone(const char* name, double frequency, int jumpMs = 0) : source(kToneId, name, nullptr) {
    obs_data_t* d = toneSettings(frequency);
    obs_data_set_int(d, "jump", jumpMs);
    obs_source_update(source.s, d);
    obs_data_release(d);
  }
  void set(double frequency) {
    obs_data_t* d = toneSettings(frequency);
    obs_source_update(source.s, d);
    obs_data_release(d);
  }
};

RgbImage rgbOf(const OutputFrame& f) {
  RgbImage img;
  img.width = kWidth;
  img.height = kHeight;
  img.rgb.resize(size_t(kWidth) * kHeight * 3);
  for (size_t i = 0, j = 0; i < f.bgra.size(); i += 4, j += 3) {
    img.rgb[j] = f.bgra[i + 2];
    img.rgb[j + 1] = f.bgra[i + 1];
    img.rgb[j + 2] = f.bgra[i];
  }
  return img;
}

long differing(const OutputFrame& a, const OutputFrame& b, int tolerance) {
  long n = 0;
  for (size_t i = 0; i < a.bgra.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a.bgra[i + c]) - int(b.bgra[i + c])) > tolerance) {
        ++n;
        break;
      }
  return n;
}

std::vector<std::string> filterNames() {
  tw::PluginCatalog c = tw::discover({TW_ADDON_DIR}, tw::hostDirsFor(TW_ADDON_DIR, TW_DEFAULT_DATA_DIR),
                                     nullptr, std::chrono::seconds(30));
  std::vector<std::string> names;
  for (const auto& e : c.elements) names.push_back(e.name);
  return names;
}

// Every filter: one frame drawn per OBS frame, and a tone drawn otherwise
// than silence (or, for a filter that moves on its own, than the same
// filter a moment later without sound).
TEST(ObsSource, EveryFilterDrawsAtObsRateAndHearsTheTone) {
  Tone tone("Tone", 984.375);
  obs_set_output_source(1, tone.source.s);
  const std::vector<std::string> names = filterNames();
  ASSERT_EQ(names.size(), 12u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Shown shown("Tone", name);
    ObsSession::get().waitFrames(10);
    const long before = stateOf(shown.vis.s).frames;
    ObsSession::get().waitFrames(30);
    const long drawn = stateOf(shown.vis.s).frames - before;
    EXPECT_NEAR(drawn, 30, 2) << "frames drawn while OBS made 30";
    EXPECT_EQ(stateOf(shown.vis.s).scene, name);
  }
  // Sound against silence, on the filters whose picture is the sound's.
  for (const char* name : {"FFT Scope", "FFT Central", "Ziduv", "FfT Moorvista"}) {
    SCOPED_TRACE(name);
    tone.set(984.375);
    Shown shown("Tone", name);
    const OutputFrame loud = ObsSession::get().frameAfter(20);
    tone.set(0);
    const OutputFrame quiet = ObsSession::get().frameAfter(20);
    writePng(std::string("obs-") + name + "-tone.png", rgbOf(loud), nullptr);
    writePng(std::string("obs-") + name + "-quiet.png", rgbOf(quiet), nullptr);
    EXPECT_GT(differing(loud, quiet, 0), 200);
  }
  obs_set_output_source(1, nullptr);
}

// OBS shows the engine's frame: the same filter drawn by the engine from the
// same steady tone (on a bin's centre, so that the newest samples' phase
// does not matter) settles to the same picture, by each way a frame reaches
// the screen: an 8-bit frame through the palette shader, a 32-bit frame
// copied, a smaller frame scaled up by the engine's scaler.
TEST(ObsSource, ThePictureIsTheEnginesFrame) {
  constexpr double kHz = 984.375;  // bin 21 of 1024 at 48 kHz
  struct Case {
    const char* what;
    int bits;  // 0: the filter's own
    int frameWidth, frameHeight;
  };
  const Case cases[] = {
      {"8-bit, through the palette shader", 0, 640, 480},
      {"32-bit, copied", 32, 640, 480},
      {"320 x 240 scaled to 640 x 480", 0, 320, 240},
  };
  Tone tone("Tone", kHz);
  obs_set_output_source(1, tone.source.s);
  tw::PluginCatalog pc = tw::discover({TW_ADDON_DIR}, tw::hostDirsFor(TW_ADDON_DIR, TW_DEFAULT_DATA_DIR),
                                      nullptr, std::chrono::seconds(30));
  tw::Catalog catalog = tw::engineCatalog(pc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    obs_data_t* extra = obs_data_create();
    obs_data_set_int(extra, "mode", c.bits);
    obs_data_set_int(extra, "frame-width", c.frameWidth);
    obs_data_set_int(extra, "frame-height", c.frameHeight);
    obs_data_set_int(extra, "width", kWidth);
    obs_data_set_int(extra, "height", kHeight);
    Shown shown("Tone", "FFT Scope", extra);
    obs_data_release(extra);
    const OutputFrame seen = ObsSession::get().frameAfter(90);
    if (c.bits == 0 && c.frameWidth == kWidth)
      writePng("obs-fft-scope.png", rgbOf(seen), nullptr);  // kept in the test's folder, to be looked at

    std::vector<tw::Scene> scenes{tw::Scene{{tw::findFilter(catalog, "FFT Scope")}}};
    tw::ShowEngine engine;
    std::string error;
    tw::FrameGeometry g{c.frameWidth, c.frameHeight, c.bits ? tw::pixelModeOfBits(c.bits) : 0, 0};
    ASSERT_TRUE(engine.start(scenes, tw::ShowOptions{}, tw::hostDirsFor(TW_ADDON_DIR, TW_DEFAULT_DATA_DIR), g,
                             {}, kFps, &error))
        << error;
    tw::PushedSound sound;
    std::vector<float> wave(480);
    double phase = 0;
    tw::SoundFrame sf;
    for (int frame = 0; frame < 90; ++frame) {
      for (int k = 0; k < 4; ++k) {
        for (float& v : wave) {
          v = float(0.5 * std::sin(phase));
          phase += 2 * M_PI * kHz / 48000;
        }
        const float* planes[2] = {wave.data(), wave.data()};
        sound.push({planes, 2, 480, 48000, 0}, 0);
      }
      sound.analyse(0, &sf);
      engine.draw(sf);
    }
    tw::Scaler scaler(engine.geometry(), kWidth, kHeight);
    OutputFrame drawn;
    drawn.bgra.resize(size_t(kWidth) * kHeight * 4);
    scaler.scale(engine.frame(), engine.palette32(), drawn.bgra.data(), size_t(kWidth) * 4);
    // OBS draws the texture 1:1 (the shader looks each index up exactly)
    // and reads it back as BGRA without conversion: every pixel the same.
    EXPECT_EQ(differing(seen, drawn, 0), 0);
    EXPECT_GT(differing(seen, OutputFrame{std::vector<uint8_t>(drawn.bgra.size(), 0), 0}, 0), 1000)
        << "the picture is not black";
  }
  obs_set_output_source(1, nullptr);
}

TEST(ObsSource, SettingsSurviveASaveAndLoad) {
  obs_data_t* extra = obs_data_create();
  obs_data_set_string(extra, "scenes", "FFT Scope + Ziduv\nTideTorus");
  obs_data_set_double(extra, "scene-seconds", 12.5);
  obs_data_set_double(extra, "beat-cuts", 2);
  obs_data_set_double(extra, "crossfade", 0);
  obs_data_set_bool(extra, "shuffle", false);
  obs_data_set_int(extra, "seed", 77);
  obs_data_set_double(extra, "persistence", 0.25);
  obs_data_set_int(extra, "frame-width", 320);
  obs_data_set_int(extra, "frame-height", 200);
  obs_data_set_int(extra, "mode", 32);
  obs_data_set_int(extra, "width", 1280);
  obs_data_set_int(extra, "height", 720);
  obs_data_set_string(extra, "fit", "cover");
  obs_data_set_string(extra, "scale", "smooth");
  Shown shown("Mic", "*scenes*", extra);
  obs_data_release(extra);
  EXPECT_EQ(obs_source_get_width(shown.vis.s), 1280u);
  EXPECT_EQ(obs_source_get_height(shown.vis.s), 720u);
  ObsSession::get().waitFrames(5);
  EXPECT_EQ(stateOf(shown.vis.s).scene, "FFT Scope + Ziduv");

  obs_data_t* saved = obs_save_source(shown.vis.s);
  const std::string json = obs_data_get_json(saved);
  obs_set_output_source(0, nullptr);
  obs_source_remove(shown.vis.s);
  obs_source_release(shown.vis.s);
  shown.vis.s = obs_load_source(saved);
  obs_data_release(saved);
  ASSERT_NE(shown.vis.s, nullptr);
  obs_data_t* again = obs_save_source(shown.vis.s);
  obs_data_t* a = obs_data_create_from_json(json.c_str());
  obs_data_t* as = obs_data_get_obj(a, "settings");
  obs_data_t* bs = obs_data_get_obj(again, "settings");
  EXPECT_STREQ(obs_data_get_json(as), obs_data_get_json(bs));
  obs_set_output_source(0, shown.vis.s);
  ObsSession::get().waitFrames(5);
  EXPECT_EQ(obs_source_get_width(shown.vis.s), 1280u);
  EXPECT_EQ(stateOf(shown.vis.s).scene, "FFT Scope + Ziduv");
  obs_data_release(as);
  obs_data_release(bs);
  obs_data_release(a);
  obs_data_release(again);
}

// The sound followed changes while frames are drawn: another source, the
// followed one renamed (the setting follows), removed (nothing attached,
// frames go on) and a source of that name made again (followed at once).
TEST(ObsSource, FollowsTheSoundThroughSwitchRenameRemoveAndReturn) {
  Tone a("A", 984.375);
  auto b = std::make_unique<Tone>("B", 0);
  Shown shown("A", "FFT Scope");
  ObsSession::get().waitFrames(5);
  EXPECT_TRUE(stateOf(shown.vis.s).attached);

  obs_data_t* d = obs_data_create();
  obs_data_set_string(d, "sound", "B");
  obs_source_update(shown.vis.s, d);
  obs_data_release(d);
  ObsSession::get().waitFrames(2);
  EXPECT_EQ(stateOf(shown.vis.s).sound, "B");
  EXPECT_TRUE(stateOf(shown.vis.s).attached);

  obs_source_set_name(b->source.s, "B2");
  EXPECT_EQ(stateOf(shown.vis.s).sound, "B2");
  obs_data_t* settings = obs_source_get_settings(shown.vis.s);
  EXPECT_STREQ(obs_data_get_string(settings, "sound"), "B2");
  obs_data_release(settings);

  b.reset();  // removed and released
  const long before = stateOf(shown.vis.s).frames;
  ObsSession::get().waitFrames(5);
  EXPECT_FALSE(stateOf(shown.vis.s).attached);
  EXPECT_GT(stateOf(shown.vis.s).frames, before);

  Tone back("B2", 984.375);
  EXPECT_TRUE(stateOf(shown.vis.s).attached);
  EXPECT_EQ(stateOf(shown.vis.s).sound, "B2");
}

// The source as added from OBS's menu (a shuffled show of every filter with
// cross-fades, by default), with one-second stays: it changes its scenes on
// its own, the picture drawn throughout.
TEST(ObsSource, TheDefaultShowChangesScenesOnItsOwn) {
  Tone tone("Tone", 984.375);
  Source vis("tidewave_visualiser", "Visualiser", nullptr);
  obs_data_t* d = obs_data_create();
  obs_data_set_string(d, "sound", "Tone");
  obs_data_set_double(d, "scene-seconds", 1);
  obs_data_set_double(d, "crossfade", 0.3);
  obs_source_update(vis.s, d);
  obs_data_release(d);
  obs_set_output_source(0, vis.s);
  ObsSession::get().waitFrames(5);
  const std::string first = stateOf(vis.s).scene;
  EXPECT_FALSE(first.empty());
  std::set<std::string> seen{first};
  for (int i = 0; i < 6 && seen.size() < 3; ++i) {
    ObsSession::get().waitFrames(15);
    seen.insert(stateOf(vis.s).scene);
  }
  EXPECT_GE(seen.size(), 3u) << "scenes shown in 3 s of one-second stays";
  // The show lights the picture: within three seconds (a scene whose
  // pictures are still loading, the slide show's, is black a while; under a
  // loaded machine for all of its one-second stay).
  long lit = 0;
  for (int i = 0; i < 90 && lit <= 100; ++i) lit = litPixels(ObsSession::get().frameAfter(1));
  EXPECT_GT(lit, 100);
  // A longer stay set in the properties while it runs: frames go on, and the
  // scene then shown stays.
  const long before = stateOf(vis.s).frames;
  obs_data_t* longer = obs_data_create();
  obs_data_set_double(longer, "scene-seconds", 600);
  obs_source_update(vis.s, longer);
  obs_data_release(longer);
  ObsSession::get().waitFrames(60);
  EXPECT_GT(stateOf(vis.s).frames, before + 50) << "frames went on";
  const std::string kept = stateOf(vis.s).scene;
  ObsSession::get().waitFrames(60);
  EXPECT_EQ(stateOf(vis.s).scene, kept) << "a ten-minute stay";
  obs_set_output_source(0, nullptr);
}

// Timestamps that jump ahead by half a second every 70 ms: frames go on at
// OBS's rate, the tone still drawn.
TEST(ObsSource, BogusTimestampsCostNothing) {
  Tone jumpy("Jumpy", 984.375, 500);
  Shown shown("Jumpy", "FFT Scope");
  ObsSession::get().waitFrames(5);
  const long before = stateOf(shown.vis.s).frames;
  const OutputFrame f = ObsSession::get().frameAfter(30);
  EXPECT_NEAR(stateOf(shown.vis.s).frames - before, 30, 2);
  EXPECT_GT(litPixels(f), 100);
}

// Made and destroyed a hundred times while sound flows into them; the
// environment's teardown checks that libobs counts no allocation left.
TEST(ObsSource, MadeAndDestroyedAHundredTimesWhileSoundFlows) {
  Tone tone("Tone", 984.375);
  obs_set_output_source(1, tone.source.s);
  for (int i = 0; i < 100; ++i) {
    Shown shown(i % 3 == 0 ? "" : "Tone", i % 2 ? "FFT Scope" : "Vidivi Vadu");
    if (i % 10 == 0) ObsSession::get().waitFrames(1);
  }
  obs_set_output_source(1, nullptr);
}

}  // namespace
}  // namespace tw::obstest
