/*
 * Polls the session bus for MPRIS media players and reduces what they play to one line of text.
 * ask lists the bus names and keeps those under the MPRIS prefix. It reads each player's Metadata
 * and PlaybackStatus through call and playerProperty, and returns the first playing player's line,
 * else the first line any player gave. start opens the bus and runs run on a thread of its own,
 * which calls ask about once a second and stores the result and a change count under mutex_;
 * current and changes read them from other threads.
 */
#include "live/control/NowPlaying.h"

#include <gio/gio.h>

#include <chrono>
#include <vector>

namespace tw {
namespace {

constexpr int kCallMs = 500;  // a player that does not answer in time is asked again next second
constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";

// A synchronous D-Bus call that also checks the reply's type; any error, timeout or wrong reply
// type gives null, and the error text is dropped.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* iface,
               const char* method, GVariant* args, const char* reply) {
  GError* e = nullptr;
  GVariant* v = g_dbus_connection_call_sync(bus, name, path, iface, method, args, G_VARIANT_TYPE(reply),
                                            G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &e);
  if (e) g_error_free(e);
  return v;
}

// A property of the player's Player interface, or null.
GVariant* playerProperty(GDBusConnection* bus, const std::string& name, const char* property) {
  GVariant* v = call(bus, name.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", property), "(v)");
  if (v == nullptr) return nullptr;
  GVariant* inner = nullptr;
  g_variant_get(v, "(v)", &inner);
  g_variant_unref(v);
  return inner;
}

// Returns empty when there is no metadata dictionary or no title; artists join with ", ", so
// artists A and B with title T give "A, B - T".
std::string describe(GVariant* metadata) {
  std::string title, artists;
  if (metadata == nullptr || !g_variant_is_of_type(metadata, G_VARIANT_TYPE("a{sv}"))) return {};
  if (GVariant* t = g_variant_lookup_value(metadata, "xesam:title", G_VARIANT_TYPE_STRING)) {
    title = g_variant_get_string(t, nullptr);
    g_variant_unref(t);
  }
  if (GVariant* a = g_variant_lookup_value(metadata, "xesam:artist", G_VARIANT_TYPE("as"))) {
    gsize n = 0;
    const gchar** list = g_variant_get_strv(a, &n);
    for (gsize i = 0; i < n; ++i) artists += (i ? ", " : "") + std::string(list[i]);
    g_free(list);
    g_variant_unref(a);
  }
  if (title.empty()) return {};
  return artists.empty() ? title : artists + " - " + title;
}

}  // namespace

std::string NowPlaying::ask(GDBusConnection* bus) {
  GVariant* names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames", nullptr, "(as)");
  if (names == nullptr) return {};
  std::vector<std::string> players;
  GVariantIter* it = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &it);
  while (g_variant_iter_loop(it, "&s", &name))
    if (g_str_has_prefix(name, kPrefix)) players.push_back(name);
  g_variant_iter_free(it);
  g_variant_unref(names);
  std::string first;
  // A playing player wins at once; otherwise the first player with a title is kept, so a paused
  // player still shows when nothing plays.
  for (const std::string& p : players) {
    GVariant* metadata = playerProperty(bus, p, "Metadata");
    const std::string said = describe(metadata);
    if (metadata) g_variant_unref(metadata);
    if (said.empty()) continue;
    GVariant* status = playerProperty(bus, p, "PlaybackStatus");
    const bool playing = status && g_variant_is_of_type(status, G_VARIANT_TYPE_STRING) &&
                         std::string(g_variant_get_string(status, nullptr)) == "Playing";
    if (status) g_variant_unref(status);
    if (playing) return said;
    if (first.empty()) first = said;
  }
  return first;
}

std::unique_ptr<NowPlaying> NowPlaying::start(std::string* error) {
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (bus == nullptr) {
    *error = std::string("no session bus to ask the players what plays (") + (e ? e->message : "?") + ")";
    if (e) g_error_free(e);
    return nullptr;
  }
  std::unique_ptr<NowPlaying> n(new NowPlaying);
  n->bus_ = bus;
  n->thread_ = std::thread([p = n.get()] { p->run(); });
  return n;
}

NowPlaying::~NowPlaying() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The bus is released only after the thread is joined, as run uses it until then.
  if (bus_) g_object_unref(bus_);
}

void NowPlaying::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // The lock is let go while asking, so current() and changes() never wait on D-Bus calls of up
    // to kCallMs each.
    lock.unlock();
    const std::string now = ask(bus_);
    lock.lock();
    if (now != current_) {
      current_ = now;
      ++changes_;
    }
    // Sleeps a second, or less when the destructor sets stop_ and wakes the thread.
    wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; });
  }
}

std::string NowPlaying::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

long NowPlaying::changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

}  // namespace tw
