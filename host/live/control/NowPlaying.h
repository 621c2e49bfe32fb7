// What the desktop plays, from its media players (MPRIS over the session
// D-Bus, GLib's GDBus): the title and artist of the player that is playing
// (else the first that answers), asked again every second on a thread of
// its own, as a player that has just appeared may answer only a second
// later.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;

namespace tw {

class NowPlaying {
 public:
  // Null with a reason when there is no session bus.
  static std::unique_ptr<NowPlaying> start(std::string* error);
  ~NowPlaying();

  // "Artist - Title" (or the title alone), empty when no player says; and a
  // count that moves on whenever that changes.
  std::string current() const;
  long changes() const;

  // One look at the bus now (what the thread does every second).
  static std::string ask(GDBusConnection* bus);

 private:
  NowPlaying() = default;
  void run();

  GDBusConnection* bus_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::string current_;
  long changes_ = 0;
  std::thread thread_;
};

}  // namespace tw
