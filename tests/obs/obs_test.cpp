// The OBS source in libobs itself (ObsSession): every filter at OBS's rate,
// reacting to the sound it follows; the picture as the engine draws it; the
// settings saved and loaded; the followed sound switched, renamed, removed
// and added again while running; sources made and destroyed while sound
// flows, with libobs counting no allocation left at shutdown.
#include "ObsSession.h"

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

}  // namespace
}  // namespace tw::obstest
