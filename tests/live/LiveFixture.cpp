/*
 * Runs a private desktop for live tests: a virtual X server, a window manager and a PulseAudio
 * server, all children of the test whose environment is the test's own, minus display and sound
 * variables, plus the session's. Child forks and execs a program with its output in a log file,
 * then polls, waits for or stops it; runProgram and its wrappers add a timeout and return the exit
 * code with the output. The window helpers use the session's X connection to find, read and grab a
 * program's window, and MonitorRecorder records what the null sink plays, with wall-clock times. A
 * global test environment starts the session before all tests and, after them, stops it and kills
 * every process still carrying the session's mark.
 */
#include "LiveFixture.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

// The test's own environment, read by mergedEnvironment to pass on what is not filtered out.
extern char** environ;

namespace tw::live {

namespace fs = std::filesystem;

namespace {

// Seconds on the monotonic clock: only differences mean anything. It is used for deadlines and to
// timestamp recorded sound.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Variables of the test's own environment that would point a child at the
// wrong display or sound server.
bool inherited(const std::string& entry) {
  // Each prefix is matched at the start of the entry. Those ending in "=" drop one variable, while
  // "PULSE_" and "TW_PROBE_" drop whole families. For example "PULSE_SERVER=x" is dropped and
  // "PATH=..." is kept.
  for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "PULSE_", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=",
                           "XDG_RUNTIME_DIR=", "HOME=", "XAUTHORITY=", "TW_PROBE_"})
    if (entry.rfind(name, 0) == 0) return false;
  return true;
}

// Keyed by name, so a later entry replaces an earlier one: extra beats session, which beats
// inherited. The result comes out sorted by name, and entries without '=' are dropped.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& session,
                                           const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  auto add = [&vars](const std::string& e) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos) vars[e.substr(0, eq)] = e;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (inherited(*e)) add(*e);
  for (const std::string& e : session) add(e);
  for (const std::string& e : extra) add(e);
  std::vector<std::string> out;
  for (const auto& [name, entry] : vars) out.push_back(entry);
  return out;
}

// Starts argv with stdout and stderr into `logPath`; fd `keep` (if ≥ 0) is
// passed on as fd 3. The child dies with this process.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logPath, int keep, std::string* error) {
  // Everything the child needs is built before fork: only async-signal-safe
  // calls after it.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // O_APPEND lets stdout and stderr share the file without overwriting each other. O_CLOEXEC keeps
  // these descriptors out of other programs, while the dup2 copies made in the child lose the flag
  // and survive exec.
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null < 0) {
    *error = "cannot open " + logPath + ": " + std::strerror(errno);
    if (log >= 0) close(log);
    if (null >= 0) close(null);
    return -1;
  }
  // Taken before fork so the child can tell that its parent died before the death signal was
  // armed.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the test died before the line above
    setpgid(0, 0);  // a signal to the test's group (Ctrl+C) stops the test, which stops this
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    // The pipe end passed as keep is close-on-exec, but its dup2 copy at fd 3 is not, so only that
    // copy reaches the program.
    if (keep >= 0) dup2(keep, 3);
    // Closes every other inherited descriptor below 1024, so the child holds no stray pipe ends
    // that would keep some reader from seeing end of file.
    for (int fd = keep >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
    // Returns only on failure; the message and code 127 then go to the log.
    execvpe(args[0], args.data(), envp.data());
    const char* why = "tidewave live fixture: cannot run the program\n";
    (void)!write(2, why, std::strlen(why));
    _exit(127);
  }
  // The child has its own copies; the parent's are no longer needed.
  close(log);
  close(null);
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  return pid;
}

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

// Checks before sleeping, so a condition already true returns at once even with zero seconds.
// Otherwise it polls every 5 ms and gives false once the deadline passes.
bool waitFor(const std::function<bool()>& ready, double seconds) {
  const double until = now() + seconds;
  while (!ready()) {
    if (now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ---- Child ----

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& logPath, std::string* error) {
  // A restart stops any earlier process and forgets its status, so poll reports only the new one.
  stop();
  status_.reset();
  log_ = logPath;
  pid_ = spawn(argv, mergedEnvironment(Session::get().environment(), env), logPath, -1, error);
  return pid_ > 0;
}

std::optional<int> Child::poll() {
  // A known status is cached, because a process can be reaped only once. With no process started,
  // it returns empty.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  // A normal exit gives its exit code; death by a signal (for example kill -9) gives -1.
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

std::optional<int> Child::wait(double seconds) {
  // The waitFor result is not needed: the last poll gives either the status or empty on timeout.
  waitFor([this] { return poll().has_value(); }, seconds);
  return poll();
}

void Child::stop(int signal) {
  // Polls first, so a process already reaped, whose pid may now belong to another process, is not
  // signalled.
  if (pid_ <= 0 || poll()) return;
  kill(pid_, signal);
  // After 10 seconds the process is killed outright and reaped with a blocking wait, and its
  // status becomes -1.
  if (!wait(10)) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = -1;
  }
}

// Reads the whole log on each call; gives an empty string if the log cannot be read.
std::string Child::output() const {
  std::string s;
  readFile(log_, &s);
  return s;
}

// ---- Session ----

Session& Session::get() {
  // One session per test program, built on first use.
  static Session session;
  return session;
}

// Empty before start, so children started then get only the filtered environment. TW_LIVE_MARK
// lets stop find every descendant through /proc. DISPLAY and PULSE_SERVER appear only once their
// servers are known, so Xvfb itself starts without DISPLAY.
std::vector<std::string> Session::environment() const {
  std::vector<std::string> env;
  if (dir_.empty()) return env;
  env.push_back("TW_LIVE_MARK=" + mark_);
  env.push_back("HOME=" + dir_ + "/home");
  env.push_back("XDG_RUNTIME_DIR=" + dir_ + "/run");
  env.push_back("PULSE_RUNTIME_PATH=" + dir_ + "/pulse");
  env.push_back("PULSE_STATE_PATH=" + dir_ + "/pulse-state");
  env.push_back("PULSE_CLIENTCONFIG=" + dir_ + "/client.conf");
  if (!pulse_.empty()) env.push_back("PULSE_SERVER=" + pulse_);
  if (!display_.empty()) {
    env.push_back("DISPLAY=" + display_);
    env.push_back("SDL_VIDEODRIVER=x11");
  }
  return env;
}

bool Session::start(std::string* error) {
  // mkdtemp replaces the X's in place, so tmpl then holds the new directory's name.
  char tmpl[] = "/tmp/tw-live-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  dir_ = tmpl;
  // The unique directory path doubles as the mark, so two sessions never share one.
  mark_ = dir_;
  for (const char* sub : {"home", "run", "pulse", "pulse-state"}) fs::create_directories(dir_ + "/" + sub);
  // The XDG runtime directory must be private to its owner (mode 0700), and the pulse runtime
  // directory is given the same mode.
  fs::permissions(dir_ + "/run", fs::perms::owner_all);
  fs::permissions(dir_ + "/pulse", fs::perms::owner_all);
  // Clients never start a server of their own: they use this one or none.
  std::ofstream(dir_ + "/client.conf") << "autospawn = no\n";

  // The display: Xvfb picks a free number and writes it to fd 3 once ready.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const std::string screen = std::to_string(screenWidth()) + "x" + std::to_string(screenHeight()) + "x24";
  std::string why;
  const pid_t xpid =
      spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            mergedEnvironment(environment(), {}), dir_ + "/xvfb.log", fds[1], &why);
  // The parent closes its write end at once, so if Xvfb exits without writing, read sees end of
  // file instead of waiting out the deadline.
  close(fds[1]);
  if (xpid < 0) {
    close(fds[0]);
    *error = "cannot start Xvfb: " + why;
    return false;
  }
  // Set before the readiness check, so a failed start can still be cleaned up by stop().
  xpid_ = xpid;  // stopped and reaped by stop()
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const double until = now() + kStartSeconds;
  // Reads until a newline or the deadline. The 100 ms poll keeps the deadline checked, and a read
  // of zero means Xvfb closed the pipe.
  while (number.find('\n') == std::string::npos && now() < until) {
    if (::poll(&p, 1, 100) > 0) {
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, size_t(n));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    std::string log;
    readFile(dir_ + "/xvfb.log", &log);
    *error = "Xvfb did not start (install it: scripts/install-deps): " + log;
    return false;
  }
  // For example, Xvfb writing "99\n" gives ":99".
  display_ = ":" + number.substr(0, number.find('\n'));
  // Windows come and go under the test's feet (a program quits, SDL replaces
  // a window): a request on one that is gone fails instead of ending the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // This connection serves all the window helpers through Session::x().
  x_ = XOpenDisplay(display_.c_str());
  if (x_ == nullptr) {
    *error = "cannot connect to Xvfb on " + display_;
    return false;
  }

  // The window manager: a desktop gives windows focus and fullscreen.
  if (!wm_.start({"openbox", "--sm-disable"}, {}, dir_ + "/openbox.log", &why)) {
    *error = "cannot start openbox: " + why;
    return false;
  }
  const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
  const bool wmReady = waitFor(
      [&] {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        const bool has = XGetWindowProperty(x_, DefaultRootWindow(x_), check, 0, 1, False, XA_WINDOW, &type,
                                            &format, &items, &after, &data) == Success &&
                         items == 1;
        if (data) XFree(data);
        // Also ends the wait when openbox has exited; the check below tells that case apart from
        // success.
        return has || wm_.poll().has_value();
      },
      kStartSeconds);
  if (!wmReady || wm_.poll()) {
    *error = "openbox did not start: " + wm_.output();
    return false;
  }

  // The sound server: private, a null sink, reachable only by its socket.
  const std::string socket = dir_ + "/pulse/native";
  // Not daemonized, so Child tracks the real server process. With no idle exit the server stays up
  // between clients. The null sink runs at 44100 Hz, the rate MonitorRecorder and ffmpegFixture
  // use.
  if (!pulseDaemon_.start({"pulseaudio", "--system=false", "--daemonize=no", "-n", "--exit-idle-time=-1",
                           "--disallow-exit", "--use-pid-file=false", "--disable-shm=false",
                           "--log-target=stderr", "--load=module-null-sink sink_name=tw_sink rate=44100",
                           "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                          {}, dir_ + "/pulseaudio.log", &why)) {
    *error = "cannot start pulseaudio: " + why;
    return false;
  }
  // Set before the check, so pactl, started through runProgram, gets PULSE_SERVER.
  pulse_ = "unix:" + socket;
  const bool paReady = waitFor(
      [&] {
        if (pulseDaemon_.poll()) return true;
        // An existing socket is not enough: pactl succeeding shows the server answers.
        return fs::exists(socket) && runProgram({"pactl", "info"}).rc == 0;
      },
      kStartSeconds);
  if (!paReady || pulseDaemon_.poll()) {
    *error = "pulseaudio did not start: " + pulseDaemon_.output();
    return false;
  }
  return true;
}

// Works on a partly started session because each part is checked. Xvfb goes last because openbox
// and the connection are its clients.
bool Session::stop(std::string* error) {
  if (x_ != nullptr) XCloseDisplay(x_);
  x_ = nullptr;
  pulseDaemon_.stop();
  wm_.stop();
  if (xpid_ > 0) {
    kill(xpid_, SIGTERM);
    int status = 0;
    bool gone = waitFor([&] { return waitpid(xpid_, &status, WNOHANG) == xpid_; }, 10);
    if (!gone) {
      kill(xpid_, SIGKILL);
      waitpid(xpid_, &status, 0);
    }
    xpid_ = -1;
  }
  // Whatever carries the mark (a server, a program a test started, anything
  // they started) must be gone now.
  std::string left;
  // The mark must be followed by a NUL or end the block, so one session's mark that is a prefix of
  // another's, such as /tmp/tw-live-abc and /tmp/tw-live-abcd, does not match.
  const std::string needle = "TW_LIVE_MARK=" + mark_;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      // Non-numeric entries such as "self" give 0 and are skipped.
      const pid_t pid = pid_t(std::atoi(e->d_name));
      if (pid <= 0 || pid == getpid()) continue;
      std::string env;
      // Processes that cannot be read, or that have already exited, are skipped.
      if (!readFile("/proc/" + std::string(e->d_name) + "/environ", &env)) continue;
      if (env.find(needle + '\0') == std::string::npos &&
          env.compare(env.size() >= needle.size() ? env.size() - needle.size() : 0, std::string::npos,
                      needle) != 0)
        continue;
      std::string cmd;
      readFile("/proc/" + std::string(e->d_name) + "/cmdline", &cmd);
      // Arguments in cmdline are NUL-separated; spaces make them readable in the message.
      for (char& c : cmd)
        if (c == 0) c = ' ';
      left += (left.empty() ? "" : ", ") + std::to_string(pid) + " (" + cmd + ")";
      // Each straggler is killed and named, and the directory is still removed before the error is
      // returned.
      kill(pid, SIGKILL);
    }
    closedir(proc);
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  if (!left.empty()) {
    *error = "processes of the session outlived it: " + left;
    return false;
  }
  return true;
}

// ---- programs ----

Outcome runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // The serial keeps each run's log name unique; the log is removed once read.
  static int serial = 0;
  Child c;
  Outcome r;
  const std::string log = Session::get().path("run-" + std::to_string(++serial) + ".log");
  // On a failed start the error text is returned as the output.
  if (!c.start(argv, env, log, &r.out)) return r;
  const std::optional<int> rc = c.wait(kRunSeconds);
  if (!rc) c.stop();
  // -2 marks a timeout, apart from exit codes and the -1 of death by a signal.
  r.rc = rc ? *rc : -2;
  r.out = c.output();
  fs::remove(log);
  return r;
}

Outcome tidewave(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{TW_TIDEWAVE};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, env);
}

// The log is kept so child->output() can read it later; a failed start is also recorded as a test
// failure.
bool startTidewave(Child* child, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  static int serial = 0;
  std::vector<std::string> argv{TW_TIDEWAVE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string why;
  const bool ok =
      child->start(argv, env, Session::get().path("tidewave-" + std::to_string(++serial) + ".log"), &why);
  if (!ok) ADD_FAILURE() << why;
  return ok;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const Outcome r = runProgram(argv);
  if (r.rc != 0) ADD_FAILURE() << "xdotool failed: " << r.out;
  return r.rc == 0;
}

bool ffmpegFixture(const std::string& lavfi, const std::string& out, std::string* error) {
  // The lavfi input is rendered as 44100 Hz stereo 16-bit PCM, the null sink's rate; -y overwrites
  // an existing file.
  const Outcome r = runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", lavfi,
                                "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le", out});
  if (r.rc != 0) *error = "ffmpeg could not make " + out + ": " + r.out;
  return r.rc == 0;
}

// ---- windows ----

namespace {

// Reads one 32-bit CARDINAL. Xlib hands format-32 items to the client as longs, hence the unsigned
// long read.
bool cardinal(Display* x, Window w, const char* name, unsigned long* value) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(x, name, False);
  const bool ok = XGetWindowProperty(x, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                     &data) == Success &&
                  items == 1 && format == 32;
  if (ok) *value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return ok;
}

// Depth first, a window before its children: returns the first viewable window whose _NET_WM_PID
// is pid, skipping unmapped ones, or 0.
Window findByPid(Display* x, Window w, pid_t pid) {
  unsigned long value = 0;
  XWindowAttributes a;
  if (cardinal(x, w, "_NET_WM_PID", &value) && pid_t(value) == pid && XGetWindowAttributes(x, w, &a) &&
      a.map_state == IsViewable)
    return w;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(x, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) found = findByPid(x, children[i], pid);
  if (children) XFree(children);
  return found;
}

}  // namespace

unsigned long windowOf(pid_t pid) {
  Display* x = Session::get().x();
  // Makes the server finish earlier requests, so the search sees windows as they are now.
  XSync(x, False);
  return findByPid(x, DefaultRootWindow(x), pid);
}

std::string windowTitle(unsigned long w) {
  Display* x = Session::get().x();
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::string title;
  // Up to 1024 32-bit units (4096 bytes). With format 8, items is the byte count. A missing
  // property gives an empty title.
  if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(x, "UTF8_STRING", False), &type, &format, &items, &after,
                         &data) == Success &&
      data != nullptr)
    title.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return title;
}

Size windowSize(unsigned long w) {
  XWindowAttributes a;
  // A default Size on failure; grabWindow treats a zero width as failure.
  if (!XGetWindowAttributes(Session::get().x(), w, &a)) return {};
  return {a.width, a.height};
}

bool grabWindow(unsigned long w, RgbImage* out, std::string* error) {
  Display* x = Session::get().x();
  XSync(x, False);
  const Size s = windowSize(w);
  XImage* image = s.width > 0
                      ? XGetImage(x, w, 0, 0, unsigned(s.width), unsigned(s.height), AllPlanes, ZPixmap)
                      : nullptr;
  if (image == nullptr) {
    *error = "XGetImage failed on window " + std::to_string(w);
    return false;
  }
  // Counts the mask's trailing zeros. For example, a red_mask of 0xFF0000 gives 16, so (p & mask)
  // >> 16 is the red byte.
  auto shift = [](unsigned long mask) {
    int n = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++n;
    return n;
  };
  const int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
  *out = RgbImage(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int xx = 0; xx < s.width; ++xx) {
      const unsigned long p = XGetPixel(image, xx, y);
      uint8* d = out->at(xx, y);
      d[0] = uint8((p & image->red_mask) >> rs);
      d[1] = uint8((p & image->green_mask) >> gs);
      d[2] = uint8((p & image->blue_mask) >> bs);
    }
  XDestroyImage(image);
  return true;
}

bool focus(unsigned long w) {
  // Activation can come before the focus change, so the input focus is also polled until it is w.
  if (!xdotool({"windowactivate", "--sync", std::to_string(w)})) return false;
  Display* x = Session::get().x();
  return waitFor(
      [&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(x, &f, &revert);
        return f == w;
      },
      kStartSeconds);
}

// ---- sound ----

bool MonitorRecorder::start(std::string* error) {
  // Must match the null sink: 44100 Hz, stereo, 16-bit little-endian.
  pa_sample_spec sampleFormat{};
  sampleFormat.format = PA_SAMPLE_S16LE;
  sampleFormat.rate = 44100;
  sampleFormat.channels = 2;
  pa_buffer_attr buffer{};
  buffer.maxlength = uint32_t(-1);
  // 5 ms at 44100 Hz × 4 bytes per pair is 882 bytes, about the 220-pair block read below.
  buffer.fragsize = uint32_t(pa_usec_to_bytes(5000, &sampleFormat));
  int code = 0;
  const std::string server = Session::get().pulseServer(), source = Session::get().monitor();
  pa_simple* s = pa_simple_new(server.c_str(), "tidewave-tests", PA_STREAM_RECORD, source.c_str(), "monitor",
                               &sampleFormat, nullptr, &buffer, &code);
  if (s == nullptr) {
    *error = std::string("cannot record the monitor: ") + pa_strerror(code);
    return false;
  }
  stream_ = s;
  stop_ = false;
  thread_ = std::thread([this, s] {
    // 220 pairs / 44100 Hz ≈ 4.99 ms.
    constexpr int kPairs = 220;  // 5 ms
    int16_t block[kPairs * 2];
    int64_t read = 0;
    while (!stop_) {
      int code = 0;
      // A failed read ends the thread; the recording then just stops growing.
      if (pa_simple_read(s, block, sizeof block, &code) < 0) return;
      read += kPairs;
      // What is still buffered (and the source's own delay) was played
      // `latency` ago; the next pair to read is the oldest of it.
      const pa_usec_t latency = pa_simple_get_latency(s, &code);
      const double t = now();
      std::lock_guard<std::mutex> lock(mutex_);
      samples_.insert(samples_.end(), block, block + kPairs * 2);
      // The wall time of pair 0. For example, at t = 100.0 with 44100 pairs read and 20 ms
      // latency, the origin is 100 − 0.02 − 1 = 98.98. A latency of −1 (unknown) gives no
      // estimate.
      if (latency != pa_usec_t(-1)) origins_.push_back(t - double(latency) * 1e-6 - double(read) / 44100.0);
    }
  });
  return true;
}

void MonitorRecorder::stop() {
  stop_ = true;
  // The thread sees stop_ after its current read returns. The stream is freed only after the join,
  // because the thread reads from it.
  if (thread_.joinable()) thread_.join();
  if (stream_ != nullptr) pa_simple_free(static_cast<pa_simple*>(stream_));
  stream_ = nullptr;
}

std::vector<int16_t> MonitorRecorder::samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

int64_t MonitorRecorder::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int64_t(samples_.size() / 2);
}

// The time on the now() clock when pair k played; NAN before any estimate.
double MonitorRecorder::timeOf(int64_t k) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (origins_.empty()) return NAN;
  // The median: a read that the scheduler delayed only makes one estimate late.
  std::vector<double> o = origins_;
  // Works on a copy; with an even count it takes the upper middle element.
  std::nth_element(o.begin(), o.begin() + ptrdiff_t(o.size() / 2), o.end());
  return o[o.size() / 2] + double(k) / 44100.0;
}

// Finds lag so that rec[lag + i] best matches src[i], with src in 16-bit units like rec since both
// use the threshold 64. First it aligns the first sounds (for example rec at 10000, src at 500),
// then it tries lags 4096 either side: 5404 to 13596.
int64_t locate(const std::vector<int16_t>& rec, int channel, const std::vector<float>& src,
               double* correlation) {
  const int64_t pairs = int64_t(rec.size() / 2), n = int64_t(src.size());
  auto at = [&](int64_t i) {
    return i >= 0 && i < pairs ? double(rec[size_t(i) * 2 + size_t(channel)]) : 0.0;
  };
  int64_t first = 0;
  while (first < pairs && std::abs(at(first)) < 64) ++first;
  int64_t srcFirst = 0;
  while (srcFirst < n && std::abs(src[size_t(srcFirst)]) < 64) ++srcFirst;
  // Coarse search over a stretch of the source near its first sound.
  const int64_t span = std::min<int64_t>(8192, n - srcFirst);
  int64_t best = 0;
  double bestScore = -1e300;
  for (int64_t lag = first - srcFirst - 4096; lag <= first - srcFirst + 4096; ++lag) {
    double score = 0;
    for (int64_t i = srcFirst; i < srcFirst + span; ++i) score += at(lag + i) * src[size_t(i)];
    if (score > bestScore) bestScore = score, best = lag;
  }
  // Correlation over all of src at the chosen lag, with samples outside the recording counting as
  // 0: 1 for a scaled copy, 0 if either side is silent.
  double xy = 0, xx = 0, yy = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = src[size_t(i)], y = at(best + i);
    xy += x * y, xx += x * x, yy += y * y;
  }
  *correlation = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
  return best;
}

long differingPixels(const RgbImage& a, const RgbImage& b) {
  // -1 for differing sizes; otherwise the count of pixels with any channel different.
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++n;
  return n;
}

namespace {

// One session for the test program, around all of its tests.
class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    // A failed start is still stopped, to kill what did start and remove the directory.
    if (!Session::get().start(&why)) {
      std::string ignored;
      Session::get().stop(&ignored);
      FAIL() << why;
    }
  }
  void TearDown() override {
    std::string why;
    if (!Session::get().stop(&why)) ADD_FAILURE() << why;
  }
};

// Registered during static initialization; the test framework takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

}  // namespace

std::vector<int64_t> toneEdges(const std::vector<float>& channel) {
  const int64_t n = int64_t(channel.size());
  // A sample counts as on if it or a neighbour is non-zero, so single zero samples inside a tone
  // make no edge.
  auto on = [&](int64_t i) {
    for (int64_t k = std::max<int64_t>(i - 1, 0); k <= std::min(i + 1, n - 1); ++k)
      if (channel[size_t(k)] != 0) return true;
    return false;
  };
  std::vector<int64_t> edges;
  // Gives each index where the on state changes. For [0,0,0,1,1,0,0,0], samples 2 to 5 are on, so
  // the edges are 2 and 6.
  for (int64_t i = 1; i < n; ++i)
    if (on(i) != on(i - 1)) edges.push_back(i);
  return edges;
}

std::vector<ProbeFrame> probeFrames(const std::string& logPath) {
  std::vector<ProbeFrame> frames;
  std::ifstream in(logPath);
  static const std::regex frame(R"(^frame .* level=([0-9.]+) t=(\d+))");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    // t is scaled by 1e-9 and level is squared. Lines that do not match are skipped, and a missing
    // file gives an empty list.
    if (std::regex_search(l, m, frame))
      frames.push_back({std::stod(m[2]) * 1e-9, std::pow(std::stod(m[1]), 2)});
  }
  return frames;
}

}  // namespace tw::live
