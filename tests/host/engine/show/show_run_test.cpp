// A run as render and play drive it, on the probe add-on: the analysis of
// the frames drawn is recorded with frame counts from the run's start, the
// keys are published while it draws and released when it ends, and a run
// that is not kept leaves no recording behind.
#include "engine/addons/Catalog.h"
#include "engine/analysis/Recording.h"
#include "engine/show/ShowRun.h"

#include <platform/interface.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ShowRun, RecordsPublishesKeysAndEnds) {
  tw::HostDirs dirs;
  dirs.addons = TW_PROBE_DIR;
  tw::Catalog catalog;
  std::string why;
  ASSERT_TRUE(tw::openCatalog(dirs, &catalog, &why)) << why;
  const tw::FilterInfo* probe = tw::findFilter(catalog, "TestProbe");
  ASSERT_NE(probe, nullptr);
  const fs::path dir = fs::temp_directory_path() / ("tw-show-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::string> said;

  for (const bool keep : {true, false}) {
    const fs::path file = dir / (keep ? "kept.twr" : "dropped.twr");
    tw::ShowRun run([&](const std::string& line) { said.push_back(line); });
    ASSERT_TRUE(run.record(file.string(), 44100, 60, &why)) << why;
    ASSERT_TRUE(
        run.start({tw::Scene{{probe}}}, {}, dirs, tw::FrameGeometry{64, 48, 1, 0}, std::nullopt, 60, &why))
        << why;
    tw::SoundFrame sound{};
    sound.frameCount = 500;  // a feed's own count, which the recording does not keep
    for (int n = 0; n < 3; ++n) {
      ASSERT_TRUE(run.draw(sound, B_SHIFT_KEY | B_CONTROL_KEY, &why)) << why;
      EXPECT_EQ(modifiers(), uint32(B_SHIFT_KEY | B_CONTROL_KEY));
    }
    EXPECT_EQ(run.frames(), 3);
    ASSERT_TRUE(run.finish(keep, &why)) << why;
    EXPECT_EQ(modifiers(), 0u) << "keys released at the end";
    EXPECT_FALSE(run.engine().running());
    EXPECT_FALSE(fs::exists(file.string() + ".partial"));
    ASSERT_EQ(fs::exists(file), keep);
    if (!keep) continue;
    tw::RecordReader reader;
    ASSERT_TRUE(reader.open(file.string(), &why)) << why;
    EXPECT_EQ(reader.frames(), 3);
    tw::SoundFrame back{};
    for (int n = 0; n < 3; ++n) {
      ASSERT_TRUE(reader.read(&back, &why)) << why;
      EXPECT_EQ(back.frameCount, n);
    }
  }
  EXPECT_TRUE(said.empty());
  fs::remove_all(dir);
}

}  // namespace
