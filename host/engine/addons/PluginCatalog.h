// What a plugin of another program (GStreamer's, OBS Studio's) offers: one
// entry per filter of every add-on found in its directories, named and
// described without loading any add-on into the calling process (names from
// the add-on's manifest, descriptors from AddonProbe's child processes), so
// that an add-on that crashes or hangs costs its own filters, never the host
// program. GStreamer keeps the result as text in its registry, so that a
// process that only loads the plugin to make an element reuses it instead of
// examining the add-ons again.
#pragma once

#include "engine/addons/AddonProbe.h"
#include "engine/addons/Catalog.h"

#include <chrono>
#include <string>
#include <vector>

namespace tw {

// One element to register.
struct ElementEntry {
  std::string factory;    // "tidewave-fft-scope"
  std::string addonPath;  // the add-on file
  int32 index = 0;        // filterInit's index
  std::string name, author, info;
  int32 modes = 0;  // supportedModes
  float hostFactor = 0;
};

// An add-on file as it was examined: a changed file is examined again.
struct AddonStamp {
  std::string path;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  std::string failure;  // empty when its filters were registered
};

struct PluginCatalog {
  std::vector<AddonStamp> addons;
  std::vector<ElementEntry> elements;
  std::vector<std::string> warnings;  // one line each: a file skipped, a filter or name left out
  int examined = 0, reused = 0;       // files examined now, and known from the cache (not encoded)
};

// The element name of a filter: "tidewave-" and the name in lower case, each
// run of other characters than letters and digits turned into one '-'
// ("FFT Scope" → "tidewave-fft-scope"). Empty when the name has no letter or
// digit.
std::string factoryNameFor(const std::string& filterName);

// The directories to search: those of `envPath` (colon-separated, empty
// entries skipped) first, so that a user's add-on can stand in for an
// installed one, then `builtIn`; each directory once.
std::vector<std::string> addonDirectories(const std::string& builtIn, const char* envPath);

// Finds the add-on files of `dirs` (regular files, each directory's sorted by
// name). Files whose path, size and time match an entry of `cached` keep
// what was learned then; the others are examined (AddonProbe, with `limit`
// per file). When two filters give the same element name, the first wins.
PluginCatalog discover(const std::vector<std::string>& dirs, const HostDirs& hostDirs,
                       const PluginCatalog* cached, std::chrono::milliseconds limit);

// The catalogue as one line-based text, and back (false on text not made by
// encode).
std::string encodeCatalog(const PluginCatalog& catalog);
bool decodeCatalog(const std::string& text, PluginCatalog* out);

// How long one add-on may take to be examined: TIDEWAVE_PROBE_TIMEOUT
// (seconds, above 0 and below an hour) or `fallbackSeconds`; *warning says
// why a value set there was not taken.
std::chrono::milliseconds probeLimit(double fallbackSeconds, std::string* warning);

// Where a plugin file finds the add-ons and their data: the plugin at
// `pluginFile` (its links followed) lying in `buildDir` is the build tree's,
// which uses `buildAddons` and `buildData`; anywhere else it was installed,
// and the two lie at `installedAddons` and `installedData` relative to its
// folder. An unknown file counts as the build's.
struct PluginLocations {
  std::string addons, data;
};
PluginLocations pluginLocations(const std::string& pluginFile, const std::string& buildDir,
                                const std::string& buildAddons, const std::string& buildData,
                                const std::string& installedAddons, const std::string& installedData);
// The file that holds the code at `address` (dladdr), or empty.
std::string fileOfAddress(const void* address);

// The engine's catalogue of the entries' filters (each add-on file opened
// when one of its filters starts), for shows and scenes by name.
Catalog engineCatalog(const PluginCatalog& catalog);

}  // namespace tw
