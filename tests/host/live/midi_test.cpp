// MIDI to commands: the mapping file and what each event does, and a real
// MIDI stream through a private JACK server (the dummy driver, started by the
// test): a virtual port "tidewave" that a controller's notes and controls
// reach, and learning a control. The ALSA sequencer is tried only where
// /dev/snd/seq exists.
#include "live/control/MidiControl.h"

#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using tw::Command;
using tw::MidiMap;
using K = Command::Kind;

// The bytes are copied into a vector only to pass a pointer and a length.
std::optional<Command> feed(MidiMap& m, std::vector<uint8_t> bytes) {
  return m.commandFor(bytes.data(), bytes.size());
}

// The default mapping must parse to at least one binding, and each bad text must be refused with
// an error containing the fragment paired with it.
TEST(MidiMap, TheDefaultMappingAndBadLines) {
  MidiMap m;
  std::string error;
  ASSERT_TRUE(m.parse(tw::kDefaultMidiMap, &error)) << error;
  EXPECT_FALSE(m.bindings().empty());
  const std::pair<const char*, const char*> bad[] = {
      {"knob 1 scene/next", "line 1: 'knob'"},
      {"note 128 scene/next", "line 1: '128'"},
      {"\nnote 1 nowhere", "line 2: no command nowhere"},
      {"cc 1 scene/seconds", "needs the range"},
      {"cc 1 scene/seconds 0 10", "outside"},
      {"note 1 scene/select", "program change"},
      {"note 1 channel 17 scene/next", "channel '17'"},
      {"note 1 scene/next 1 2", "takes no range"},
  };
  for (const auto& [text, why] : bad) {
    SCOPED_TRACE(text);
    // Every bad text is parsed into the same map, which the check after the loop relies on.
    EXPECT_FALSE(m.parse(text, &error));
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
  // A failed parse keeps the mapping it had.
  EXPECT_FALSE(m.bindings().empty());
}

TEST(MidiMap, WhatEachEventDoes) {
  MidiMap m;
  std::string error;
  ASSERT_TRUE(
      m.parse("note 37 scene/next\n"
              "note 38 scene/hold\n"
              "note 41 channel 10 scene/previous\n"
              "cc 1 scene/seconds 2 120\n"
              "cc 64 blackout\n"
              "cc 20 scene/next\n"
              "program * scene/select\n",
              &error))
      << error;
  // The status byte's low nibble is the channel: 0x90 is a note on channel 1, 0x99 one on channel
  // 10.
  EXPECT_EQ(feed(m, {0x90, 37, 100}), (Command{K::Next, -1, {}}));
  EXPECT_EQ(feed(m, {0x80, 37, 0}), std::nullopt) << "note off";
  EXPECT_EQ(feed(m, {0x90, 37, 0}), std::nullopt) << "note on with velocity 0 is a note off";
  EXPECT_EQ(feed(m, {0x90, 38, 1}), (Command{K::Hold, -1, {}}));
  EXPECT_EQ(feed(m, {0x90, 41, 90}), std::nullopt) << "channel 1, bound to channel 10";
  EXPECT_EQ(feed(m, {0x99, 41, 90}), (Command{K::Previous, -1, {}}));
  // The 0 to 127 range is mapped onto 2 to 120: 0 gives 2, 127 gives 120.
  EXPECT_EQ(feed(m, {0xB0, 1, 0}), (Command{K::SceneSeconds, 2, {}}));
  EXPECT_EQ(feed(m, {0xB0, 1, 127}), (Command{K::SceneSeconds, 120, {}}));
  // A switch-like control: 127 gives blackout 1, 10 gives 0.
  EXPECT_EQ(feed(m, {0xB0, 64, 127}), (Command{K::Blackout, 1, {}}));
  EXPECT_EQ(feed(m, {0xB0, 64, 10}), (Command{K::Blackout, 0, {}}));
  // An action on a control fires once as it rises through the middle.
  EXPECT_EQ(feed(m, {0xB0, 20, 30}), std::nullopt);
  // 30 lies below the middle, 90 above, so the rise fires; 100 is still above, 0 rearms it and 127
  // fires again.
  EXPECT_EQ(feed(m, {0xB0, 20, 90}), (Command{K::Next, -1, {}}));
  EXPECT_EQ(feed(m, {0xB0, 20, 100}), std::nullopt);
  EXPECT_EQ(feed(m, {0xB0, 20, 0}), std::nullopt);
  EXPECT_EQ(feed(m, {0xB0, 20, 127}), (Command{K::Next, -1, {}}));
  // Program 4 selects scene 5, as programs count from 0 and scenes from 1.
  EXPECT_EQ(feed(m, {0xC0, 4}), (Command{K::Select, 5, {}}));
  EXPECT_EQ(feed(m, {0xE0, 0, 64}), std::nullopt) << "pitch bend";
  EXPECT_EQ(feed(m, {0x25}), std::nullopt) << "a stray data byte";
}

TEST(MidiMap, LearnedMappingsSurviveTheirText) {
  MidiMap m;
  std::string error;
  // A range written by hand to more digits than a short print keeps.
  ASSERT_TRUE(m.parse("note 37 scene/next\ncc 1 crossfade 0.000000006148914691236517205 0\n", &error));
  // Control 7 on channel 3 (status 0xB2).
  const uint8_t knob[] = {0xB2, 7, 99};
  ASSERT_TRUE(m.learn(knob, 3, "crossfade"));
  const uint8_t pad[] = {0x90, 37, 99};
  ASSERT_TRUE(m.learn(pad, 3, "blackout"));  // the pad now blacks out instead
  // A note cannot learn select, and a note off cannot learn anything.
  EXPECT_FALSE(m.learn(pad, 3, "scene/select")) << "a scene is chosen by program change";
  const uint8_t off[] = {0x80, 37, 0};
  EXPECT_FALSE(m.learn(off, 3, "pause"));
  MidiMap again;
  // The printed text must parse back to the same bindings.
  ASSERT_TRUE(again.parse(m.text(), &error)) << error << "\n" << m.text();
  EXPECT_EQ(again.bindings(), m.bindings());
  EXPECT_EQ(feed(again, {0x90, 37, 99}), (Command{K::Blackout, -1, {}}));
  // The learned crossfade control at 127 gives 10.
  EXPECT_EQ(feed(again, {0xB2, 7, 127}), (Command{K::Crossfade, 10, {}}));
  EXPECT_EQ(feed(again, {0xB0, 7, 127}), std::nullopt) << "learned on channel 3";
}

// A private JACK server with the dummy driver, stopped at the end.
class Jack {
 public:
  Jack() {
    name_ = "tw-test-" + std::to_string(getpid());
    // The server name carries the test's pid; the child dies with the test through PDEATHSIG and
    // exits 127 if jackd cannot be run.
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
      execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p",
             "256", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Clients in this process reach the private server by name, and no other server is started for
    // them.
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
  }
  ~Jack() {
    if (pid_ > 0) {
      // SIGTERM then waitpid, so the server is reaped before the test ends.
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

template <typename Ready>
bool within(double seconds, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void send(RtMidiOut& out, std::vector<unsigned char> message) { out.sendMessage(&message); }

TEST(MidiJack, AControllersNotesAndControlsReachTheShow) {
  Jack jack;
  tw::CommandQueue queue;
  MidiMap map;
  std::string error;
  ASSERT_TRUE(map.parse(tw::kDefaultMidiMap, &error));
  std::unique_ptr<tw::MidiControl> midi;
  // The server takes a moment to come up.
  ASSERT_TRUE(within(30, [&] {
    // Opening is retried until the server answers; error then holds the last failure.
    midi = tw::MidiControl::open("", "jack", map, &queue, nullptr, &error);
    return midi != nullptr;
  })) << error;
  EXPECT_EQ(midi->where(), "JACK port \"tidewave\"");

  RtMidiOut controller(RtMidi::UNIX_JACK, "controller");
  // The port count stands for "not found"; the last port whose name contains "tidewave" is chosen.
  unsigned port = controller.getPortCount();
  for (unsigned i = 0; i < controller.getPortCount(); ++i)
    if (controller.getPortName(i).find("tidewave") != std::string::npos) port = i;
  ASSERT_LT(port, controller.getPortCount()) << "no tidewave port on JACK";
  controller.openPort(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the connection is made in JACK's cycle
  std::vector<Command> got;
  for (int i = 0; i < 100; ++i) send(controller, {0x90, 37, 100});
  send(controller, {0xB0, 1, 127});
  send(controller, {0xC0, 2});
  // 100 notes, one control and one program change make 102 commands.
  ASSERT_TRUE(within(60,
                     [&] {
                       for (Command& c : queue.drain()) got.push_back(std::move(c));
                       return got.size() >= 102;
                     }))
      << got.size() << " commands";
  EXPECT_EQ(std::count(got.begin(), got.end(), Command{K::Next, -1, {}}), 100) << "every note counts";
  // Under the default mapping control 1 at 127 gives 120 seconds, and program 2 gives scene 3.
  EXPECT_EQ(got[100], (Command{K::SceneSeconds, 120, {}}));
  EXPECT_EQ(got[101], (Command{K::Select, 3, {}}));

  // Learn: the next control moved takes the command.
  std::atomic<bool> learned{false};
  midi->learn("blackout", [&](const MidiMap&) { learned = true; });
  // This move is the one learned and gives no command, so the first command drained comes from the
  // release at 0, blackout 0.
  send(controller, {0xB0, 21, 127});
  ASSERT_TRUE(within(60, [&] { return learned.load(); }));
  send(controller, {0xB0, 21, 0});
  got.clear();
  ASSERT_TRUE(within(60, [&] {
    for (Command& c : queue.drain()) got.push_back(std::move(c));
    return !got.empty();
  }));
  EXPECT_EQ(got[0], (Command{K::Blackout, 0, {}}));
}

TEST(MidiAlsa, AVirtualPortOnTheSequencer) {
  // The ALSA test needs read and write access to the sequencer device, else it is skipped.
  if (access("/dev/snd/seq", R_OK | W_OK) != 0)
    GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is absent, as in containers); JACK serves instead";
  tw::CommandQueue queue;
  MidiMap map;
  std::string error;
  ASSERT_TRUE(map.parse(tw::kDefaultMidiMap, &error));
  auto midi = tw::MidiControl::open("", "alsa", map, &queue, nullptr, &error);
  ASSERT_NE(midi, nullptr) << error;
  EXPECT_EQ(midi->where(), "ALSA port \"tidewave\"");
}

}  // namespace
