// A show played live under the session's X server: the scenes change on
// their own through cross-fades, each named as it arrives, and no frame is
// dropped for a change (the next scene is loaded while the current one
// plays); the frames equal render's for the same show.
#include "LiveFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

using namespace tw::live;

int occurrences(const std::string& text, const std::regex& what) {
  return int(std::distance(std::sregex_iterator(text.begin(), text.end(), what), std::sregex_iterator()));
}

TEST(LiveShow, ScenesChangeOnTheirOwnWithNoFrameDropped) {
  const std::string show = Session::get().path("three.show");
  std::ofstream(show) << "Vidivi Vadu\nTideTorus\nZiduv + Vidivi Vadu\n";
  const Outcome o = tidewave({"--add-ons", TW_ADDON_DIR, "play", "--show", show, "--scene-seconds", "1",
                              "--crossfade", "0.4", "--seconds", "5.5", "--no-audio"});
  ASSERT_EQ(o.rc, 0) << o.out;
  // Five changes in 5.5 s, each named: the first scene, then one a second.
  EXPECT_EQ(occurrences(o.out, std::regex("tidewave: (Vidivi Vadu|TideTorus|Ziduv \\+ Vidivi Vadu) \\(")), 5)
      << o.out;
  EXPECT_NE(o.out.find("\n  0 frames dropped"), std::string::npos) << o.out;
}

}  // namespace
