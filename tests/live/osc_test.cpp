// A show steered over OSC as a VJ's controller does: play listens on a UDP
// port; a scene chosen by name arrives and is sent back to the controller,
// and a quit ends the run at once.
#include "LiveFixture.h"

#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using namespace tw::live;

// A UDP port free now.
int freePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(LiveOsc, ASceneChosenByNameIsSentBackAndQuitEndsTheRun) {
  const int port = freePort();
  Child play;
  ASSERT_TRUE(
      startTidewave(&play, {"--add-ons", TW_ADDON_DIR, "play", "--show", "all", "--scene-seconds", "1000",
                            "--no-audio", "--seconds", "120", "--osc", std::to_string(port)}));
  ASSERT_TRUE(
      waitFor([&] { return play.output().find("OSC on UDP port") != std::string::npos; }, kStartSeconds))
      << play.output();

  lo_server surface = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  std::string scene;
  lo_server_add_method(
      surface, "/tidewave/scene", "s",
      [](const char*, const char*, lo_arg** argv, int, lo_message, void* out) {
        *static_cast<std::string*>(out) = &argv[0]->s;
        return 0;
      },
      &scene);
  lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  lo_send_from(to, surface, LO_TT_IMMEDIATE, "/tidewave/scene/select", "s", "ziduv");
  EXPECT_TRUE(waitFor(
      [&] {
        lo_server_recv_noblock(surface, 5);
        return scene == "Ziduv";
      },
      kRunSeconds))
      << "the controller was told \"" << scene << "\"\n"
      << play.output();
  EXPECT_NE(play.output().find("tidewave: Ziduv ("), std::string::npos) << play.output();

  lo_send_from(to, surface, LO_TT_IMMEDIATE, "/tidewave/quit", "");
  const std::optional<int> rc = play.wait(kRunSeconds);
  ASSERT_TRUE(rc.has_value()) << "quit did not end the run";
  EXPECT_EQ(*rc, 0) << play.output();
  lo_address_free(to);
  lo_server_free(surface);
}

}  // namespace
