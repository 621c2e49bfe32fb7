#include "live/Capture.h"

#include "live/PulseFormat.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace tw {

std::unique_ptr<Capture> Capture::open(const std::string& source, int sampleRate, std::string* error) {
  const PulseFormat format = stereo16(sampleRate);
  // Small fragments, so that each frame sees sound a few milliseconds old.
  pa_buffer_attr buffer{};
  buffer.maxlength = uint32_t(-1);
  buffer.fragsize = uint32_t(pa_usec_to_bytes(10000, &format));
  int code = 0;
  pa_simple* s = pa_simple_new(nullptr, "tidewave", PA_STREAM_RECORD, source.c_str(), "visualiser input",
                               &format, nullptr, &buffer, &code);
  if (s == nullptr) {
    *error = "cannot record from \"" + source + "\" (" + pa_strerror(code) + ")";
    return nullptr;
  }
  return std::unique_ptr<Capture>(new Capture(s));
}

Capture::~Capture() {
  stop();
  if (stream_) pa_simple_free(stream_);
}

void Capture::start() {
  thread_ = std::thread([this] {
    int16_t buf[256 * 2];
    while (!stop_) {
      int code = 0;
      if (pa_simple_read(stream_, buf, sizeof buf, &code) < 0) {
        failed_ = true;
        return;
      }
      ring_.push(buf, 256);
    }
  });
}

void Capture::stop() {
  stop_ = true;
  // A read returns within a fragment (10 ms), or at once when the server is gone.
  if (thread_.joinable()) thread_.join();
}

}  // namespace tw
