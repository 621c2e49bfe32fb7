/*
 * Turns UDP OSC messages into Commands and sends the control state back. open parses the optional
 * feedback address and starts a liblo server thread, where port 0 lets liblo choose. It enlarges
 * the socket buffer and routes every message to handle through OscReceiver. handle converts the
 * arguments, runs parseOsc, records the sender for replies and pushes the Command onto the queue;
 * problems go through problem, which logs each kind once. feedback, called by the owner, sends
 * only what differs from the state last sent. received_, replyTo_, said_ and sentOnce_ are shared
 * between liblo's thread and the caller's, under mutex_.
 */
#include "live/control/OscControl.h"

#include <lo/lo.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace tw {
namespace {

// Room for a burst: a thousand small messages at once.
constexpr int kReceiveBuffer = 4 << 20;
// Problems are said once per kind; after this many kinds, no more.
constexpr size_t kMostKinds = 64;

// liblo's error handler is told nothing of the server it serves: it tells
// every open control (there is one in a run).
std::mutex registryMutex;
// liblo's error callback carries no user data, so onError reaches every open OscControl through
// this set; open adds to it and the destructor removes from it.
std::set<OscControl*>& registry() {
  static std::set<OscControl*> r;
  return r;
}

}  // namespace

// liblo's thread: every message, whatever its address and types.
struct OscReceiver {
  static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message msg,
                       void* self) {
    static_cast<OscControl*>(self)->handle(path, types, reinterpret_cast<void**>(argv), argc, msg);
    return 0;
  }
};

std::unique_ptr<OscControl> OscControl::open(int port, const std::string& feedback, CommandQueue* queue,
                                             std::function<void(const std::string&)> log,
                                             std::string* error) {
  std::unique_ptr<OscControl> c(new OscControl);
  c->queue_ = queue;
  c->log_ = std::move(log);
  if (!feedback.empty()) {
    // The last colon splits host from port, so "localhost:9000" gives host "localhost" and port
    // "9000"; an empty host or port is refused.
    const size_t colon = feedback.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == feedback.size()) {
      *error = "--osc-feedback '" + feedback + "' is not HOST:PORT";
      return nullptr;
    }
    lo_address a = lo_address_new(feedback.substr(0, colon).c_str(), feedback.substr(colon + 1).c_str());
    if (a == nullptr) {
      *error = "--osc-feedback '" + feedback + "' is not an address";
      return nullptr;
    }
    // The address is kept as liblo's URL text and rebuilt with lo_address_new_from_url on each
    // feedback call.
    char* url = lo_address_get_url(a);
    c->fixedFeedback_ = url != nullptr ? url : "";
    std::free(url);
    lo_address_free(a);
  }
  const std::string service = port > 0 ? std::to_string(port) : std::string();
  lo_server_thread st = lo_server_thread_new_with_proto(service.empty() ? nullptr : service.c_str(), LO_UDP,
                                                        &OscControl::onError);
  if (st == nullptr) {
    *error = "cannot listen for OSC on UDP port " + std::to_string(port) + " (in use, or not allowed)";
    return nullptr;
  }
  c->thread_ = st;
  // With port 0 this reads back the port liblo chose.
  c->port_ = lo_server_thread_get_port(st);
  const int fd = lo_server_get_socket_fd(lo_server_thread_get_server(st));
  if (fd >= 0) {
    int size = kReceiveBuffer;
    // Beyond the system's limit only for root; the plain request gets what
    // the limit allows.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // Null path and types match every message, so all addresses reach handle and parseOsc decides
  // what is taken.
  lo_server_thread_add_method(st, nullptr, nullptr, &OscReceiver::onMessage, c.get());
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry().insert(c.get());
  }
  if (lo_server_thread_start(st) != 0) {
    *error = "cannot start the OSC receiver";
    return nullptr;
  }
  return c;
}

// Leaving the registry first keeps onError from reaching this object while it is torn down;
// stopping the server thread then ends calls to handle.
OscControl::~OscControl() {
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry().erase(this);
  }
  if (thread_ != nullptr) {
    auto* st = static_cast<lo_server_thread>(thread_);
    lo_server_thread_stop(st);
    lo_server_thread_free(st);
  }
}

long OscControl::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void OscControl::onError(int, const char* msg, const char* where) {
  const std::string line = std::string(msg ? msg : "a message could not be read") +
                           (where ? std::string(" (") + where + ")" : std::string());
  std::lock_guard<std::mutex> lock(registryMutex);
  // The message text is also the kind, so each distinct error text is logged once.
  for (OscControl* c : registry()) c->problem(line, line);
}

void OscControl::problem(const std::string& kind, const std::string& line) {
  bool say = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once kMostKinds kinds are recorded nothing more is logged; a kind already in said_ makes
    // insert return false. The log call itself runs outside the lock.
    say = said_.size() < kMostKinds && said_.insert(kind).second;
  }
  if (say && log_) log_("OSC: " + line + " (ignored; said once)");
}

void OscControl::handle(const char* path, const char* types, void** argv, int argc, void* msg) {
  OscControl* self = this;
  std::vector<OscArg> args;
  for (int i = 0; i < argc; ++i) {
    const lo_arg* a = static_cast<lo_arg*>(argv[i]);
    OscArg o;
    o.type = types[i];
    switch (types[i]) {
      case LO_INT32:
        o.number = a->i;
        break;
      case LO_FLOAT:
        o.number = a->f;
        break;
      case LO_DOUBLE:
        o.number = a->d;
        break;
      case LO_INT64:
        o.number = double(a->h);
        break;
      case LO_TRUE:
        o.number = 1;
        break;
      case LO_FALSE:
        o.number = 0;
        break;
      case LO_STRING:
      case LO_SYMBOL:
        o.text = &a->s;
        break;
      // Any other type drops the whole message; the kind names the type, so each unsupported type
      // is logged once.
      default:
        self->problem(std::string("type ") + types[i],
                      std::string(path) + ": an argument of type '" + types[i] + "' is not taken");
        return;
    }
    args.push_back(std::move(o));
  }
  Command c;
  std::string why;
  if (!parseOsc(path, args, &c, &why)) {
    // Unknown addresses are logged once each by their reason; other parse failures are logged once
    // per address.
    const bool unknown = why.rfind("unknown", 0) == 0;
    self->problem(unknown ? why : std::string("args ") + path, why);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->received_;
    // The sender becomes the feedback target unless a fixed one was given.
    if (lo_address from = lo_message_get_source(static_cast<lo_message>(msg))) {
      char* url = lo_address_get_url(from);
      if (url != nullptr) self->replyTo_ = url;
      std::free(url);
    }
  }
  // Queued outside the lock, after the count and the sender are recorded.
  self->queue_->push(std::move(c));
}

void OscControl::feedback(const ControlState& s) {
  std::string to;
  bool all = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    to = !fixedFeedback_.empty() ? fixedFeedback_ : replyTo_;
    if (to.empty()) return;  // nobody to tell yet
    // sentOnce_ is set only once there is a target, so the first feedback that reaches anybody
    // carries every value.
    all = !sentOnce_;
    sentOnce_ = true;
  }
  lo_address a = lo_address_new_from_url(to.c_str());
  if (a == nullptr) return;
  lo_server server = lo_server_thread_get_server(static_cast<lo_server_thread>(thread_));
  const auto send = [&](const char* path, auto add) {
    lo_message m = lo_message_new();
    add(m);
    // Sent from the server's own socket, so a surface sees replies come from the port it sends to.
    lo_send_message_from(a, server, path, m);
    lo_message_free(m);
  };
  if (all || s.scene != sent_.scene)
    send("/tidewave/scene", [&](lo_message m) { lo_message_add_string(m, s.scene.c_str()); });
  if (all || s.held != sent_.held)
    send("/tidewave/scene/hold", [&](lo_message m) { lo_message_add_int32(m, s.held); });
  if (all || s.paused != sent_.paused)
    send("/tidewave/pause", [&](lo_message m) { lo_message_add_int32(m, s.paused); });
  if (all || s.blackout != sent_.blackout)
    send("/tidewave/blackout", [&](lo_message m) { lo_message_add_int32(m, s.blackout); });
  if (all || s.sceneSeconds != sent_.sceneSeconds)
    send("/tidewave/scene/seconds", [&](lo_message m) { lo_message_add_float(m, float(s.sceneSeconds)); });
  if (all || s.crossfade != sent_.crossfade)
    send("/tidewave/crossfade", [&](lo_message m) { lo_message_add_float(m, float(s.crossfade)); });
  if (all || s.beatCuts != sent_.beatCuts)
    send("/tidewave/beat-cuts", [&](lo_message m) { lo_message_add_float(m, float(s.beatCuts)); });
  if (all || s.persistence != sent_.persistence)
    send("/tidewave/persistence", [&](lo_message m) { lo_message_add_float(m, float(s.persistence)); });
  lo_address_free(a);
  // sent_ is what the next call compares with; booleans went out as int32 0 or 1.
  sent_ = s;
}

}  // namespace tw
