// The command layer and OSC over loopback: every address and what it takes,
// values coalesced and actions counted, malformed packets and unknown
// addresses dropped with one line per kind, a spaced burst all received, and
// the state sent back to the sender.
#include "live/control/Command.h"
#include "live/control/OscControl.h"

#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using tw::Command;
using tw::OscArg;
using K = Command::Kind;

OscArg num(double v, char t = 'f') { return OscArg{t, v, {}}; }
OscArg str(const char* s) { return OscArg{'s', 0, s}; }

// Each case gives an address, its arguments, whether parseOsc must accept them and, if so, the
// command it must produce; a rejected case must also leave a reason in why.
TEST(Commands, EveryAddressAndWhatItTakes) {
  struct Case {
    const char* address;
    std::vector<OscArg> args;
    bool ok;
    // The expected command as kind, number and text; the cases use -1 as the number for an address
    // that was given no number, as with next or a bare hold.
    Command want;
  };
  // The limits show in the pairs: select takes a name or an integer from 1 (3 accepted, 0 and the
  // empty name refused), seconds refuses 0, crossfade refuses 61, persistence accepts -1 but
  // refuses 1.5, and hold takes the 'T' tag as 1.
  const Case cases[] = {
      {"/tidewave/scene/next", {}, true, {K::Next, -1, {}}},
      {"/tidewave/scene/next", {num(1)}, false, {}},
      {"/tidewave/scene/previous", {}, true, {K::Previous, -1, {}}},
      {"/tidewave/scene/select", {str("FFT Scope")}, true, {K::Select, -1, "FFT Scope"}},
      {"/tidewave/scene/select", {num(3, 'i')}, true, {K::Select, 3, {}}},
      {"/tidewave/scene/select", {num(0, 'i')}, false, {}},
      {"/tidewave/scene/select", {str("")}, false, {}},
      {"/tidewave/scene/select", {}, false, {}},
      {"/tidewave/scene/hold", {}, true, {K::Hold, -1, {}}},
      {"/tidewave/scene/hold", {num(1, 'i')}, true, {K::Hold, 1, {}}},
      {"/tidewave/scene/hold", {num(1, 'T')}, true, {K::Hold, 1, {}}},
      {"/tidewave/scene/hold", {str("on")}, false, {}},
      {"/tidewave/scene/seconds", {num(12.5)}, true, {K::SceneSeconds, 12.5, {}}},
      {"/tidewave/scene/seconds", {num(0)}, false, {}},
      {"/tidewave/scene/seconds", {}, false, {}},
      {"/tidewave/crossfade", {num(2)}, true, {K::Crossfade, 2, {}}},
      {"/tidewave/crossfade", {num(61)}, false, {}},
      {"/tidewave/beat-cuts", {num(0)}, true, {K::BeatCuts, 0, {}}},
      {"/tidewave/persistence", {num(-1)}, true, {K::Persistence, -1, {}}},
      {"/tidewave/persistence", {num(1.5)}, false, {}},
      {"/tidewave/pause", {}, true, {K::Pause, -1, {}}},
      {"/tidewave/blackout", {num(0, 'i')}, true, {K::Blackout, 0, {}}},
      {"/tidewave/fullscreen", {num(1, 'i')}, true, {K::Fullscreen, 1, {}}},
      {"/tidewave/osd/help", {}, true, {K::Help, -1, {}}},
      {"/tidewave/osd/info", {}, true, {K::Info, -1, {}}},
      {"/tidewave/keys", {num(5, 'i')}, true, {K::Modifiers, 5, {}}},
      {"/tidewave/keys", {num(-1, 'i')}, false, {}},
      {"/tidewave/quit", {}, true, {K::Quit, -1, {}}},
      {"/tidewave/nonsense", {}, false, {}},
      {"/other/scene/next", {}, false, {}},
  };
  for (const Case& c : cases) {
    // Tags every failure in the loop with the address being checked.
    SCOPED_TRACE(c.address);
    Command got;
    std::string why;
    // The reason is streamed out so that an unexpected refusal says why.
    EXPECT_EQ(tw::parseOsc(c.address, c.args, &got, &why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    } else {
      // A refusal without a reason fails even if the result was right.
      EXPECT_FALSE(why.empty());
    }
  }
  // Every documented address parses with arguments of its kind.
  for (const tw::OscAddress& a : tw::oscAddresses()) {
    SCOPED_TRACE(a.address);
    // The arguments text drives what is sent: a text starting with "s " gets a string, "f" a
    // float, "i bits" an int, and any other text gets no arguments at all.
    const std::string takes = a.arguments;
    std::vector<OscArg> args;
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    if (takes.rfind("s ", 0) == 0)
      args = {str("x")};
    else if (takes == "f")
      args = {num(1)};
    else if (takes == "i bits")
      args = {num(1, 'i')};
    Command c;
    std::string why;
    EXPECT_TRUE(tw::parseOsc(a.address, args, &c, &why)) << why;
  }
}

// Actions such as next and hold are each kept, while a value such as the scene seconds keeps one
// entry: five nexts, one seconds, select and two holds make 9, and the seconds entry stays at
// index 5 with the last of 101 values, 100.
TEST(Commands, ValuesCoalesceActionsCount) {
  tw::CommandQueue q;
  for (int i = 0; i < 5; ++i) q.push({K::Next, -1, {}});
  q.push({K::SceneSeconds, 10, {}});
  q.push({K::Select, 2, {}});
  for (int i = 0; i < 100; ++i) q.push({K::SceneSeconds, double(i + 1), {}});
  q.push({K::Hold, -1, {}});
  q.push({K::Hold, -1, {}});
  const std::vector<Command> got = q.drain();
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[5], (Command{K::SceneSeconds, 100, {}}));  // the last value, in the first one's place
  EXPECT_EQ(got[6].kind, K::Select);
  EXPECT_EQ(got[7].kind, K::Hold);
  EXPECT_EQ(got[8].kind, K::Hold);
  // Draining empties the queue, so a second drain returns nothing.
  EXPECT_TRUE(q.drain().empty());
}

// A receiver of the state the control sends back.
struct Surface {
  // A null port makes liblo choose a free UDP port for the surface.
  lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  std::vector<std::pair<std::string, std::string>> got;  // address, first argument as text
  Surface() {
    // Null path and type spec register a catch-all handler, so every message the control sends
    // back is recorded.
    lo_server_add_method(
        server, nullptr, nullptr,
        [](const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
          std::string v;
          if (argc > 0) {
            // Only a string, int32 or float first argument is turned into text; anything else is
            // stored as an empty value.
            if (types[0] == 's')
              v = &argv[0]->s;
            else if (types[0] == 'i')
              v = std::to_string(argv[0]->i);
            else if (types[0] == 'f')
              v = std::to_string(argv[0]->f);
          }
          // The Surface itself is the user data handed over at registration.
          static_cast<Surface*>(self)->got.emplace_back(path, v);
          return 0;
        },
        this);
  }
  ~Surface() { lo_server_free(server); }
  // Polls in 10 ms slices until the time is up, so every reply arriving within the window is
  // recorded.
  void pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) lo_server_recv_noblock(server, 10);
  }
  std::string value(const std::string& address) const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->first == address) return it->second;
    return "<none>";
  }
};

// Port 0 asks for a free port; the log callback appends under the mutex, because lines may come
// from the control's own thread while the test reads them.
std::unique_ptr<tw::OscControl> openControl(tw::CommandQueue* q, std::vector<std::string>* log, std::mutex* m,
                                            const std::string& feedback = "") {
  std::string error;
  auto c = tw::OscControl::open(
      0, feedback, q,
      [log, m](const std::string& line) {
        std::lock_guard<std::mutex> lock(*m);
        log->push_back(line);
      },
      &error);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; the
  // callers assert on null themselves.
  EXPECT_NE(c, nullptr) << error;
  return c;
}

// Waits (bounded) until `n` commands were received.
bool receivedAtLeast(const tw::OscControl& c, long n) {
  // Gives up after ten seconds, checking every 2 ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (c.received() < n && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Checked once more after the loop, so a timeout returns false.
  return c.received() >= n;
}

// An OSC control on a free port, its queue and its log lines, and an
// address to send to it.
class OscThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    control = openControl(&q, &log, &m);
    ASSERT_NE(control, nullptr);
    // The control's chosen port is where the test sends on the loopback address.
    to = lo_address_new("127.0.0.1", std::to_string(control->port()).c_str());
  }
  void TearDown() override {
    if (to != nullptr) lo_address_free(to);
  }
  // Returns a copy taken under the lock, since the control may still be logging.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m);
    return log;
  }
  tw::CommandQueue q;
  std::vector<std::string> log;
  std::mutex m;
  std::unique_ptr<tw::OscControl> control;
  lo_address to = nullptr;
};

TEST_F(OscThreads, CommandsOverLoopbackAndTheStateSentBack) {
  Surface surface;
  // From the surface's own socket, so that the state comes back to it.
  const auto send = [&](const char* path, lo_message msg) {
    // Sending from the surface's server socket gives the control that socket as the sender, which
    // is where the state goes back.
    lo_send_message_from(to, surface.server, path, msg);
    lo_message_free(msg);
  };
  const auto message = [] { return lo_message_new(); };
  lo_message sel = message();
  lo_message_add_string(sel, "Ziduv");
  send("/tidewave/scene/select", sel);
  lo_message secs = message();
  lo_message_add_float(secs, 20);
  send("/tidewave/scene/seconds", secs);
  // A 200 µs pause before every 50th next spaces the burst: 21 pauses over the 1001 sends.
  for (int i = 0; i < 1001; ++i) {
    send("/tidewave/scene/next", message());
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // One select, one seconds and 1001 nexts make 1003.
  ASSERT_TRUE(receivedAtLeast(*control, 1003));
  const std::vector<Command> got = q.drain();
  // Nexts are actions, so none of them is coalesced away.
  ASSERT_EQ(got.size(), 1003u) << "1 001 nexts step 1 001 times";
  EXPECT_EQ(got[0], (Command{K::Select, -1, "Ziduv"}));
  EXPECT_EQ(got[1], (Command{K::SceneSeconds, 20, {}}));

  tw::ControlState st;
  st.scene = "Ziduv";
  st.sceneSeconds = 20;
  // The first feedback sends the state as it stands, including held as "0", its default.
  control->feedback(st);
  surface.pump(100);
  EXPECT_EQ(surface.value("/tidewave/scene"), "Ziduv");
  EXPECT_EQ(surface.value("/tidewave/scene/hold"), "0");
  // The count after the first feedback, so the next assertion sees only the messages sent after
  // it.
  const size_t first = surface.got.size();
  st.held = true;
  control->feedback(st);
  control->feedback(st);  // nothing changed: nothing sent
  surface.pump(100);
  // Of the two later feedbacks, only the first changed anything, and only held, so exactly one
  // message arrives.
  ASSERT_EQ(surface.got.size(), first + 1) << "only what changed";
  EXPECT_EQ(surface.value("/tidewave/scene/hold"), "1");
}

// Every address over loopback arrives as the command it parses to.
TEST_F(OscThreads, EveryAddressOverLoopback) {
  // Each address is parsed locally with the same arguments it is sent with, and the queue must
  // then hold exactly those commands in order.
  std::vector<Command> want;
  for (const tw::OscAddress& a : tw::oscAddresses()) {
    const std::string takes = a.arguments;
    lo_message msg = lo_message_new();
    std::vector<OscArg> args;
    if (takes.rfind("s ", 0) == 0) {
      lo_message_add_string(msg, "FFT Scope");
      args = {str("FFT Scope")};
    } else if (takes == "f") {
      lo_message_add_float(msg, 1);
      args = {num(1)};
    } else if (takes == "i bits" || takes == "[i 0|1]") {
      lo_message_add_int32(msg, 1);
      args = {num(1, 'i')};
    }
    Command c;
    std::string why;
    ASSERT_TRUE(tw::parseOsc(a.address, args, &c, &why)) << a.address << ": " << why;
    want.push_back(c);
    lo_send_message(to, a.address, msg);
    lo_message_free(msg);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The cast matches received(), which receivedAtLeast compares as a long.
  ASSERT_TRUE(receivedAtLeast(*control, long(want.size())));
  EXPECT_EQ(q.drain(), want);
  // No log line means nothing sent was dropped.
  EXPECT_TRUE(lines().empty());
}

TEST_F(OscThreads, MalformedAndUnknownAreDroppedWithOneLineEach) {
  // Raw datagrams that are not OSC at all.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(control->port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The second datagram is given an explicit length of 28 so its embedded null bytes survive; the
  // last is an address alone, which must not be taken as a quit.
  const std::string garbage[] = {"hello", std::string("/tidewave/scene/next\0\0\0\0,zz", 28),
                                 std::string(3, '\0'), "/tidewave/quit"};
  for (int round = 0; round < 3; ++round)
    for (const std::string& g : garbage)
      sendto(fd, g.data(), g.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
  lo_blob blob = lo_blob_new(3, "abc");
  for (int round = 0; round < 3; ++round) {
    // An empty type string sends no arguments.
    lo_send(to, "/tidewave/nonsense", "");
    lo_send(to, "/tidewave/scene/seconds", "s", "ten");
    lo_send(to, "/tidewave/scene/select", "b", blob);
  }
  lo_blob_free(blob);
  lo_send(to, "/tidewave/scene/next", "");  // still heard after all that
  // Waits only for the one valid next; the pause that follows lets anything wrongly accepted
  // arrive before the drain.
  ASSERT_TRUE(receivedAtLeast(*control, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<Command> got = q.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, K::Next);
  const std::vector<std::string> log = lines();
  // Each bad kind is sent three times, so equal sizes mean no line was repeated.
  std::set<std::string> distinct(log.begin(), log.end());
  std::string said;
  for (const std::string& l : log) said += l + "\n";
  EXPECT_EQ(distinct.size(), log.size()) << "each kind said once:\n" << said;
  // The log must name the unknown address and the address that got a wrong argument.
  bool unknown = false, args = false;
  for (const std::string& l : log) {
    unknown |= l.find("/tidewave/nonsense") != std::string::npos;
    args |= l.find("/tidewave/scene/seconds") != std::string::npos;
  }
  EXPECT_TRUE(unknown);
  EXPECT_TRUE(args);
}

// 1000 selects of 1 to 7 (i % 7 + 1 never gives the refused 0), 200 µs apart; all 1000 must be
// queued, so selects are not coalesced.
TEST_F(OscThreads, ASpacedBurstIsAllApplied) {
  for (int i = 0; i < 1000; ++i) {
    lo_send(to, "/tidewave/scene/select", "i", i % 7 + 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(receivedAtLeast(*control, 1000));
  EXPECT_EQ(q.drain().size(), 1000u);
}

TEST(Osc, ABusyPortAndABadFeedbackAddressAreSaid) {
  tw::CommandQueue q;
  std::vector<std::string> log;
  std::mutex m;
  auto first = openControl(&q, &log, &m);
  ASSERT_NE(first, nullptr);
  std::string error;
  // The first control already holds its port, so a second open on it fails with an error naming
  // that port; a null log callback is accepted.
  EXPECT_EQ(tw::OscControl::open(first->port(), "", &q, nullptr, &error), nullptr);
  EXPECT_NE(error.find(std::to_string(first->port())), std::string::npos) << error;
  // A feedback address without a port is refused, with the expected form in the error.
  EXPECT_EQ(tw::OscControl::open(0, "no-port", &q, nullptr, &error), nullptr);
  EXPECT_NE(error.find("HOST:PORT"), std::string::npos) << error;
}

}  // namespace
