// What the desktop plays, over a private session bus (dbus-daemon started by
// the test) with small players of the test's own that own an MPRIS name and
// serve Metadata and PlaybackStatus: the player that plays is named, a
// change is seen within a second or two, and no bus is said plainly.
#include "live/control/NowPlaying.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

// Under ThreadSanitizer: GLib is not built for it, and its slice allocator
// hands memory between threads in ways it cannot see; the races it would
// report lie inside GLib, while ours (the reader's thread and its state) stay
// checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libgobject-2.0.so\n";
}
#endif

namespace {

// A private session bus, stopped at the end.
class Bus {
 public:
  Bus() {
    char dir[] = "/tmp/tw-bus-XXXXXX";
    dir_ = mkdtemp(dir);
    address_ = "unix:path=" + dir_ + "/bus";
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             ("--address=" + address_).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && access((dir_ + "/bus").c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~Bus() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::remove((dir_ + "/bus").c_str());
    rmdir(dir_.c_str());
  }
  const std::string& address() const { return address_; }

 private:
  std::string dir_, address_;
  pid_t pid_ = -1;
};

const char* const kPlayerXml =
    "<node><interface name='org.mpris.MediaPlayer2.Player'>"
    "<property name='Metadata' type='a{sv}' access='read'/>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "</interface></node>";

// A player on a connection of its own, served from a thread of its own.
class Player {
 public:
  Player(const std::string& bus, const std::string& name, std::string title, std::string artist,
         std::string status)
      : title_(std::move(title)), artist_(std::move(artist)), status_(std::move(status)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, false);
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        bus.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPlayerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, &Player::get, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/mpris/MediaPlayer2", info->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* r = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", ("org.mpris.MediaPlayer2." + name).c_str(), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~Player() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  void set(std::string title) {
    std::lock_guard<std::mutex> lock(mutex_);
    title_ = std::move(title);
  }

 private:
  static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                       GError**, gpointer self) {
    auto* p = static_cast<Player*>(self);
    std::lock_guard<std::mutex> lock(p->mutex_);
    if (std::string(property) == "PlaybackStatus") return g_variant_new_string(p->status_.c_str());
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(p->title_.c_str()));
    const gchar* artists[] = {p->artist_.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    return g_variant_builder_end(&b);
  }

  std::mutex mutex_;
  std::string title_, artist_, status_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

template <typename Ready>
bool within(double seconds, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(NowPlayingThreads, ThePlayingPlayerIsNamedAndFollowed) {
  Bus bus;
  std::string error;
  auto now = tw::NowPlaying::start(&error);
  ASSERT_NE(now, nullptr) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(now->current(), "") << "no player yet";
  // A paused player is named while it is the only one…
  Player paused(bus.address(), "paused", "Quiet Song", "Somebody", "Paused");
  ASSERT_TRUE(within(60, [&] { return now->current() == "Somebody - Quiet Song"; })) << now->current();
  // …and the one that plays wins once it comes, a second or so later.
  Player playing(bus.address(), "playing", "Loud Song", "The Band", "Playing");
  ASSERT_TRUE(within(60, [&] { return now->current() == "The Band - Loud Song"; })) << now->current();
  const long changes = now->changes();
  playing.set("Next Song");
  ASSERT_TRUE(within(60, [&] { return now->current() == "The Band - Next Song"; })) << now->current();
  EXPECT_GT(now->changes(), changes);
}

TEST(NowPlaying, NoSessionBusIsSaid) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tw-no-bus", 1);
  std::string error;
  EXPECT_EQ(tw::NowPlaying::start(&error), nullptr);
  EXPECT_NE(error.find("session bus"), std::string::npos) << error;
}

}  // namespace
