// OBS with an add-on that crashes while it is examined (TIDEWAVE_ADDON_PATH
// names its folder): OBS starts, the add-on is left out with one line in
// OBS's log, and every other filter draws.
#include "ObsSession.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw::obstest {
namespace {

TEST(ObsAddons, ACrashingAddonIsLeftOutWithOneLine) {
  setenv("TIDEWAVE_ADDON_PATH", TW_CRASH_DIR, 1);
  setenv("TW_CRASH_MODE", "load", 1);
  std::string error;
  ASSERT_TRUE(ObsSession::get().start(&error)) << error;
  long said = 0;
  for (const std::string& line : ObsSession::get().log())
    if (line.find("[tidewave]") != std::string::npos && line.find("TestCrash") != std::string::npos) ++said;
  EXPECT_EQ(said, 1);

  obs_data_t* d = obs_data_create();
  obs_data_set_string(d, "draws", "FFT Scope");
  obs_source_t* vis = obs_source_create("tidewave_visualiser", "Visualiser", d, nullptr);
  obs_data_release(d);
  obs_set_output_source(0, vis);
  ObsSession::get().waitFrames(10);
  EXPECT_EQ(stateOf(vis).scene, "FFT Scope");
  obs_set_output_source(0, nullptr);
  obs_source_remove(vis);
  obs_source_release(vis);
  EXPECT_EQ(ObsSession::get().stop(), 0);
}

}  // namespace
}  // namespace tw::obstest
