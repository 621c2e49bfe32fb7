// Whole programs as benchmark subjects and yardsticks: a run's wall time, its
// CPU time (user + system, the program and the children it waited for) and
// peak memory, the best of a few runs, and the fastest of three ways of
// running a peer (ffmpeg on two cores is faster with one thread than with
// its default, which spends most of its time in the kernel, and faster
// again held to one core).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace tw::bench {

struct Run {
  bool ok = false;
  double wall = 0;    // seconds
  double cpu = 0;     // seconds, user + system
  double peakMb = 0;  // resident
};

// Runs a program to its end, its output thrown away.
inline Run run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
      r.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
      r.peakMb = double(usage.ru_maxrss) / 1024.0;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

// The best of a few runs (the machine is shared; the least disturbed run
// says most about the program): the least wall time, with that run's CPU.
inline Run best(const std::vector<std::string>& argv, int times = 3) {
  Run b;
  for (int i = 0; i < times; ++i) {
    const Run r = run(argv);
    if (!r.ok) return r;
    if (!b.ok || r.wall < b.wall) b.wall = r.wall, b.cpu = r.cpu;
    b.peakMb = std::max(b.peakMb, r.peakMb);
    b.ok = true;
  }
  return b;
}

// A peer at its best: `argv` as given, with `oneThread` inserted after its
// first argument, and that again held to one processor (by taskset): the
// fastest of the three. A peer whose threads hand work to each other can
// spend more time waking a sleeping core than working; on one core it does
// not (ffmpeg's showspectrum ran 4 times as fast so on an idle 2-core
// machine). `*single` says whether one thread won, `*pinned` whether the
// pinned run did.
inline Run bestThreading(std::vector<std::string> argv, const std::vector<std::string>& oneThread,
                         bool* single = nullptr, int times = 3, bool* pinned = nullptr) {
  const Run threaded = best(argv, times);
  argv.insert(argv.begin() + 1, oneThread.begin(), oneThread.end());
  const Run one = best(argv, times);
  Run held;
  if (access("/usr/bin/taskset", X_OK) == 0) {
    argv.insert(argv.begin(),
                {"/usr/bin/taskset", "-c", std::to_string(sched_getcpu() < 0 ? 0 : sched_getcpu())});
    held = best(argv, times);
  }
  const Run* pick = &threaded;
  for (const Run* r : {&one, static_cast<const Run*>(&held)})
    if (r->ok && (!pick->ok || r->wall < pick->wall)) pick = r;
  if (single) *single = pick != &threaded;
  if (pinned) *pinned = pick == &held;
  return *pick;
}

// ffmpeg's options for one thread everywhere: decoders and encoders
// (-threads) and the filter graph (-filter_complex_threads).
inline const std::vector<std::string> kFfmpegOneThread = {"-threads", "1", "-filter_complex_threads", "1"};

}  // namespace tw::bench
