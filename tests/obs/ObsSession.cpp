/*
 * Brings libobs up inside the live test session's X display and gathers what it produces for the
 * tests. start must run first: it starts the live session, routes libobs log lines into a locked
 * list, maps the Mesa and module libraries, and sets fixed audio and video formats. It then
 * registers a tone source, loads the module under test and hooks raw video. rawVideo keeps the
 * last eight output frames plus a running count, and waitFrames and frameAfter block on that count
 * under the same mutex. stop tears libobs down and returns its outstanding allocation count.
 */
#include "ObsSession.h"

#include "LiveFixture.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <obs-nix-platform.h>
#include <util/platform.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Under AddressSanitizer: what Mesa's software OpenGL and the X libraries
// keep for the life of the process is not a leak of ours or of libobs's
// (libobs counts its own allocations, and the tests check that count).
#if defined(__SANITIZE_ADDRESS__)
extern "C" {
// LeakSanitizer reads this text as suppression patterns: each line sets aside leaks whose stack
// passes through the named library or symbol.
const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libEGL_mesa.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:libEGL.so\n"
         "leak:libGLdispatch.so\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libfontconfig.so\n"
         "leak:_dl_init\n";
}
}
#endif

namespace tw::obstest {

// A function-local static, so there is one session per process, built on first use.
ObsSession& ObsSession::get() {
  static ObsSession s;
  return s;
}

bool ObsSession::start(std::string* error) {
  live::Session& session = live::Session::get();
  if (!session.start(error)) return false;
  // Set before libobs or the GL libraries open a connection, so they reach the session's X server.
  setenv("DISPLAY", session.display().c_str(), 1);
  base_set_log_handler(
      [](int level, const char* format, va_list args, void* param) {
        // vsnprintf truncates longer messages to 4095 characters.
        char line[4096];
        std::vsnprintf(line, sizeof line, format, args);
        auto* self = static_cast<ObsSession*>(param);
        // log_ shares mutex_ with the frame queue because log() reads it from the test thread.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->log_.push_back(line);
        // In libobs numbering, lower levels are more severe, so errors and warnings are also
        // echoed to stderr.
        if (level <= LOG_WARNING) std::fprintf(stderr, "obs: %s\n", line);
      },
      this);
  // Mesa's driver stays mapped when OpenGL lets it go, so that what it
  // keeps can be told apart (and set aside) under AddressSanitizer.
  for (const char* lib : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libEGL_mesa.so.0",
                          "libGLX_mesa.so.0", "libobs-opengl.so.1", TW_OBS_MODULE})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE);
  // The platform and its display must be set before obs_startup.
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  Display* x = XOpenDisplay(session.display().c_str());
  if (x == nullptr) {
    *error = "cannot open the display " + session.display();
    return false;
  }
  obs_set_nix_platform_display(x);
  display_ = x;
  const std::string config = session.path("obs-config");
  if (!obs_startup("en-US", config.c_str(), nullptr)) {
    *error = "obs_startup failed";
    return false;
  }
  // Set only after obs_startup succeeds, so stop() after an earlier failure does nothing. Failures
  // past this point still leave libobs to be shut down.
  started_ = true;
  obs_audio_info ai{};
  ai.samples_per_sec = 48000;
  ai.speakers = SPEAKERS_STEREO;
  if (!obs_reset_audio(&ai)) {
    *error = "obs_reset_audio failed";
    return false;
  }
  obs_video_info vi{};
  vi.graphics_module = "libobs-opengl";
  vi.fps_num = kFps;
  vi.fps_den = 1;
  vi.base_width = vi.output_width = kWidth;
  vi.base_height = vi.output_height = kHeight;
  // BGRA without GPU conversion: the frames as the compositor drew them.
  vi.output_format = VIDEO_FORMAT_BGRA;
  vi.gpu_conversion = false;
  vi.colorspace = VIDEO_CS_SRGB;
  vi.range = VIDEO_RANGE_FULL;
  vi.scale_type = OBS_SCALE_POINT;
  if (const int rc = obs_reset_video(&vi); rc != OBS_VIDEO_SUCCESS) {
    *error = "obs_reset_video failed (" + std::to_string(rc) + ")";
    return false;
  }
  // Registered before the module loads, so the tone id exists for any source the tests create.
  registerToneSource();
  if (const int rc = obs_open_module(&module_, TW_OBS_MODULE, TW_OBS_DATA); rc != MODULE_SUCCESS) {
    *error = "obs_open_module(" + std::string(TW_OBS_MODULE) + ") failed (" + std::to_string(rc) + ")";
    return false;
  }
  if (!obs_init_module(module_)) {
    *error = "the module did not initialise";
    return false;
  }
  // A null conversion delivers frames in the output format set above: BGRA at kWidth by kHeight.
  obs_add_raw_video_callback(nullptr, rawVideo, this);
  return true;
}

long ObsSession::stop() {
  if (!started_) return 0;
  obs_remove_raw_video_callback(rawVideo, this);
  // Clearing every output channel drops the output's references to sources before shutdown.
  for (int c = 0; c < MAX_CHANNELS; ++c) obs_set_output_source(uint32_t(c), nullptr);
  obs_shutdown();
  started_ = false;
  // Read after obs_shutdown, so any allocation libobs still counts is reported as leaked.
  const long leaked = bnum_allocs();
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
  display_ = nullptr;
  std::string ignored;
  live::Session::get().stop(&ignored);
  return leaked;
}

void ObsSession::rawVideo(void* param, video_data* frame) {
  auto* self = static_cast<ObsSession*>(param);
  OutputFrame f;
  f.timestamp = frame->timestamp;
  f.bgra.resize(size_t(kWidth) * kHeight * 4);
  // The copy goes row by row because linesize[0] may include padding beyond kWidth*4.
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(f.bgra.data() + size_t(y) * kWidth * 4, frame->data[0] + size_t(y) * frame->linesize[0],
                size_t(kWidth) * 4);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->frames_.push_back(std::move(f));
  // Only the newest eight frames are kept, while total_ counts every arrival, so waiters measure
  // arrivals rather than queue size.
  if (self->frames_.size() > 8) self->frames_.erase(self->frames_.begin());
  ++self->total_;
  self->arrived_.notify_all();
}

bool ObsSession::waitFrames(int count, std::vector<OutputFrame>* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits for count more frames than have arrived so far, for up to 60 s. For example, total_ 100
  // and count 3 wait until total_ reaches 103.
  const long until = total_ + count;
  const bool came = arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return total_ >= until; });
  // This fills out even after a timeout. It copies the last count frames, capped by the eight
  // kept: count 20 gives 8.
  if (out != nullptr && !frames_.empty())
    out->assign(frames_.end() - std::min<long>(long(frames_.size()), count), frames_.end());
  return came;
}

OutputFrame ObsSession::frameAfter(int count) {
  // The timeout result is ignored, and an empty OutputFrame is returned if no frame ever arrived.
  waitFrames(count);
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.empty() ? OutputFrame{} : frames_.back();
}

std::vector<std::string> ObsSession::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

namespace {

struct Tone {
  obs_source_t* source = nullptr;
  std::atomic<double> frequency{0}, level{0.5};
  std::atomic<int> jumpMs{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  void run() {
    // 480 samples at 48 kHz make a 10 ms packet, matching the 10,000,000 ns step between
    // timestamps.
    constexpr int kRate = 48000, kPacket = 480;
    std::vector<float> left(kPacket), right(kPacket);
    double phase = 0;
    uint64_t start = os_gettime_ns();
    long packet = 0;
    while (!stop) {
      const double f = frequency, a = level;
      for (int i = 0; i < kPacket; ++i) {
        left[size_t(i)] = right[size_t(i)] = float(a * std::sin(phase));
        phase += 2 * M_PI * f / kRate;
      }
      // Wrapping the phase keeps it small, so sin keeps its precision over long runs.
      phase = std::fmod(phase, 2 * M_PI);
      obs_source_audio audio{};
      audio.data[0] = reinterpret_cast<const uint8_t*>(left.data());
      audio.data[1] = reinterpret_cast<const uint8_t*>(right.data());
      audio.frames = kPacket;
      audio.speakers = SPEAKERS_STEREO;
      audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
      audio.samples_per_sec = kRate;
      const uint64_t due = start + uint64_t(packet) * 10'000'000ull;
      // Every seventh packet (6, 13, 20, ...) is stamped jumpMs late with no gap in the samples.
      // With jump 50, packet 6 is due at 60 ms but stamped 110 ms.
      audio.timestamp = due + (packet % 7 == 6 ? uint64_t(jumpMs.load()) * 1'000'000ull : 0);
      obs_source_output_audio(source, &audio);
      ++packet;
      // Paced by the clock, as sound hardware paces a capture.
      const uint64_t next = start + uint64_t(packet) * 10'000'000ull;
      const uint64_t now = os_gettime_ns();
      // Sleeping to an absolute time keeps delays from accumulating; a late packet is followed at
      // once by the next.
      if (next > now) os_sleepto_ns(next);
    }
  }
};

}  // namespace

void registerToneSource() {
  static obs_source_info info{};
  info.id = kToneId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = [](void*) { return "Test tone"; };
  // The thread runs until destroy sets stop and joins it. The level stays 0.5 unless the settings
  // give one.
  info.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
    auto* t = new Tone;
    t->source = source;
    t->frequency = obs_data_get_double(settings, "frequency");
    if (obs_data_has_user_value(settings, "level")) t->level = obs_data_get_double(settings, "level");
    t->jumpMs = int(obs_data_get_int(settings, "jump"));
    t->thread = std::thread([t] { t->run(); });
    return t;
  };
  info.destroy = [](void* data) {
    auto* t = static_cast<Tone*>(data);
    t->stop = true;
    t->thread.join();
    delete t;
  };
  // Writes atomics that the running thread reads at the start of each packet.
  info.update = [](void* data, obs_data_t* settings) {
    auto* t = static_cast<Tone*>(data);
    t->frequency = obs_data_get_double(settings, "frequency");
    if (obs_data_has_user_value(settings, "level")) t->level = obs_data_get_double(settings, "level");
    t->jumpMs = int(obs_data_get_int(settings, "jump"));
  };
  obs_register_source(&info);
}

VisState stateOf(obs_source_t* visualiser) {
  VisState s;
  calldata_t cd{};
  // If the call fails, the VisState defaults are returned; null strings become empty.
  if (proc_handler_call(obs_source_get_proc_handler(visualiser), "tidewave_state", &cd)) {
    s.frames = long(calldata_int(&cd, "frames"));
    s.attached = calldata_bool(&cd, "attached");
    s.sound = calldata_string(&cd, "sound") ? calldata_string(&cd, "sound") : "";
    s.scene = calldata_string(&cd, "scene") ? calldata_string(&cd, "scene") : "";
  }
  calldata_free(&cd);
  return s;
}

}  // namespace tw::obstest
