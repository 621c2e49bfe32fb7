/*
 * Turns add-on folders into a list of named elements that can be stored and rebuilt. discover
 * gathers the files in folder order and reuses cached results for unchanged files. The rest are
 * passed to probeAddons, and the results are merged back by request index. Element names are then
 * assigned, the first of a name winning. encodeCatalog and decodeCatalog turn the addons and
 * elements into tab-separated text. engineCatalog rebuilds an engine Catalog from the elements,
 * and the smaller helpers choose folders, time limits and plugin locations.
 */
#include "engine/addons/PluginCatalog.h"

#include "engine/addons/AddonManifest.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace tw {
namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader = "tidewave-catalog 1";

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Fields are tab-separated and records newline-separated; a field escapes
// '%', tab, newline and carriage return as %XX.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Only the bytes that would break a field or a record are escaped. For example, "a\tb" becomes
    // "a%09b" and "5%" becomes "5%25".
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", unsigned(uint8_t(c)));
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    // A '%' without two hex digits after it, for example at the end of the field, makes the whole
    // field invalid.
    if (i + 2 >= s.size() || !std::isxdigit(uint8_t(s[i + 1])) || !std::isxdigit(uint8_t(s[i + 2])))
      return false;
    out->push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

// Empty fields are kept, and there is always at least one field. "a\t\tb" gives three fields, and
// an empty line gives one empty field.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

bool toInt(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long x = std::strtoll(s.c_str(), &end, 10);
  // Empty text, trailing characters and out-of-range values (errno set to ERANGE) are all
  // rejected.
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *v = x;
  return true;
}

bool statFile(const std::string& path, AddonStamp* stamp) {
  struct stat st;
  // stat follows links, and anything that is not a regular file, such as a folder or a broken
  // link, is left out.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp->path = path;
  stamp->size = int64_t(st.st_size);
  // The size and nanosecond time make up the stamp that decides cache reuse.
  stamp->mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

std::string factoryNameFor(const std::string& filterName) {
  std::string s;
  bool dash = false;
  for (char c : filterName) {
    if (isAlnum(c)) {
      // A dash is added only between two runs of letters and digits. "  3D-Wave!" becomes
      // "3d-wave", because the leading and trailing characters add no dash.
      if (dash && !s.empty()) s.push_back('-');
      dash = false;
      s.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    } else {
      dash = true;
    }
  }
  return s.empty() ? std::string() : "tidewave-" + s;
}

std::vector<std::string> addonDirectories(const std::string& builtIn, const char* envPath) {
  std::vector<std::string> dirs;
  auto add = [&](const std::string& d) {
    if (!d.empty() && std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
  };
  if (envPath != nullptr) {
    std::string entry;
    // Splitting on ':' and at the end means that "a::b:a" with builtIn "c" gives a, b, c. The
    // empty entry and the repeat are dropped.
    for (const char* p = envPath;; ++p) {
      if (*p == ':' || *p == '\0') {
        add(entry);
        entry.clear();
        if (*p == '\0') break;
      } else {
        entry.push_back(*p);
      }
    }
  }
  add(builtIn);
  return dirs;
}

PluginCatalog discover(const std::vector<std::string>& dirs, const HostDirs& hostDirs,
                       const PluginCatalog* cached, std::chrono::milliseconds limit) {
  PluginCatalog out;
  // Every add-on file, in the order of the directories.
  std::vector<AddonStamp> files;
  std::set<std::string> seen;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file(ec)) names.push_back(e.path().string());
    if (ec) out.warnings.push_back("add-on directory " + dir + ": " + ec.message());
    std::sort(names.begin(), names.end());
    for (const std::string& path : names) {
      AddonStamp stamp;
      const std::string canonical = fs::weakly_canonical(path, ec).string();
      // Files are deduplicated by their resolved path, so a file reached through two folders or a
      // link is examined once, under its first path. If resolving fails, the raw path is the key.
      if (!seen.insert(ec ? path : canonical).second || !statFile(path, &stamp)) continue;
      files.push_back(stamp);
    }
  }

  // What each file holds: from the cache when unchanged, else examined.
  struct Found {
    AddonStamp stamp;
    std::vector<ElementEntry> filters;  // factory names not yet given
  };
  std::vector<Found> found(files.size());
  std::vector<ProbeRequest> requests;
  std::vector<size_t> requestOf;                   // found index of each request
  std::vector<std::vector<std::string>> manifest;  // names per request
  for (size_t i = 0; i < files.size(); ++i) {
    Found& f = found[i];
    f.stamp = files[i];
    const AddonStamp* old = nullptr;
    if (cached != nullptr)
      for (const AddonStamp& a : cached->addons)
        if (a.path == f.stamp.path && a.size == f.stamp.size && a.mtimeNs == f.stamp.mtimeNs) old = &a;
    if (old != nullptr) {
      ++out.reused;
      // A cached failure is kept as well, so a file that failed is not probed again until it
      // changes.
      f.stamp.failure = old->failure;
      for (const ElementEntry& e : cached->elements)
        if (e.addonPath == f.stamp.path) f.filters.push_back(e);
      continue;
    }
    AddonManifest m;
    std::string why;
    if (!readAddonManifest(f.stamp.path, &m, &why)) {
      f.stamp.failure = why.empty() ? "unreadable" : why;
      continue;
    }
    if (!m.abiMismatch.empty()) {
      f.stamp.failure = m.abiMismatch;
      continue;
    }
    ++out.examined;
    // A count of -1 asks the child to go on until no more filters are made, because the manifest
    // lists no names.
    requests.push_back({f.stamp.path, m.filters.empty() ? -1 : int32(m.filters.size())});
    requestOf.push_back(i);
    manifest.push_back(m.filters);
  }

  // probeAddons returns one result per request in the same order, so k indexes requestOf and
  // manifest alike.
  const std::vector<ProbeResult> probed = probeAddons(requests, hostDirs, limit);
  for (size_t k = 0; k < probed.size(); ++k) {
    Found& f = found[requestOf[k]];
    const ProbeResult& r = probed[k];
    if (!r.failure.empty()) {
      f.stamp.failure = r.failure;
      continue;
    }
    for (const ProbedFilter& p : r.filters) {
      // The manifest's name at that index takes precedence over the name the filter reports, when
      // one is listed.
      const std::string listed =
          size_t(p.index) < manifest[k].size() ? manifest[k][size_t(p.index)] : std::string();
      if (!p.loaded) {
        out.warnings.push_back(fileName(f.stamp.path) + ": filter " + std::to_string(p.index) +
                               (listed.empty() ? "" : " \"" + listed + "\"") + " refused to load: left out");
        continue;
      }
      ElementEntry e;
      e.addonPath = f.stamp.path;
      e.index = p.index;
      e.name = !listed.empty() ? listed : p.name;
      e.author = p.author;
      e.info = p.info;
      e.modes = p.modes;
      e.hostFactor = p.hostFactor;
      f.filters.push_back(std::move(e));
    }
    // This is set only when the probe reported no filters at all. A file whose filters all refused
    // to load keeps an empty failure and contributes nothing.
    if (f.filters.empty() && r.filters.empty()) f.stamp.failure = "holds no filter";
  }

  std::set<std::string> taken;
  // found keeps folder order, so a filter from an earlier folder, such as one from the environment
  // path, gets the name first.
  for (Found& f : found) {
    if (!f.stamp.failure.empty())
      out.warnings.push_back(fileName(f.stamp.path) + " (" + f.stamp.path + ") skipped: " + f.stamp.failure);
    for (ElementEntry& e : f.filters) {
      const std::string name = factoryNameFor(e.name);
      if (name.empty()) {
        out.warnings.push_back(fileName(f.stamp.path) + ": filter \"" + e.name +
                               "\" has no letter or digit in its name: left out");
        continue;
      }
      if (!taken.insert(name).second) {
        out.warnings.push_back(fileName(f.stamp.path) + ": filter \"" + e.name + "\" would be " + name +
                               ", which an add-on found earlier already is: left out");
        continue;
      }
      e.factory = name;
      out.elements.push_back(std::move(e));
    }
    // Failed files are stamped too, so the cache remembers them.
    out.addons.push_back(std::move(f.stamp));
  }
  return out;
}

std::string encodeCatalog(const PluginCatalog& c) {
  std::ostringstream s;
  s << kHeader << '\n';
  for (const AddonStamp& a : c.addons)
    s << "addon\t" << escape(a.path) << '\t' << a.size << '\t' << a.mtimeNs << '\t' << escape(a.failure)
      << '\n';
  for (const ElementEntry& e : c.elements) {
    uint32_t bits;
    // The float's bits are stored as an integer, so hostFactor comes back exactly, with no decimal
    // rounding.
    std::memcpy(&bits, &e.hostFactor, 4);
    s << "filter\t" << escape(e.factory) << '\t' << escape(e.addonPath) << '\t' << e.index << '\t' << e.modes
      << '\t' << bits << '\t' << escape(e.name) << '\t' << escape(e.author) << '\t' << escape(e.info) << '\n';
  }
  return s.str();
}

bool decodeCatalog(const std::string& text, PluginCatalog* out) {
  *out = PluginCatalog{};
  std::istringstream s(text);
  std::string line;
  if (!std::getline(s, line) || line != kHeader) return false;
  while (std::getline(s, line)) {
    const std::vector<std::string> f = split(line);
    int64_t a, b, c;
    // Each record must have exactly its field count: 5 for an addon and 9 for a filter. Any other
    // line, including an empty one, fails the whole decode.
    if (f[0] == "addon" && f.size() == 5) {
      AddonStamp st;
      if (!unescape(f[1], &st.path) || !toInt(f[2], &a) || !toInt(f[3], &b) || !unescape(f[4], &st.failure))
        return false;
      st.size = a;
      st.mtimeNs = b;
      out->addons.push_back(std::move(st));
    } else if (f[0] == "filter" && f.size() == 9) {
      ElementEntry e;
      if (!unescape(f[1], &e.factory) || !unescape(f[2], &e.addonPath) || !toInt(f[3], &a) ||
          !toInt(f[4], &b) || !toInt(f[5], &c) || !unescape(f[6], &e.name) || !unescape(f[7], &e.author) ||
          !unescape(f[8], &e.info))
        return false;
      e.index = int32(a);
      e.modes = int32(b);
      const uint32_t bits = uint32_t(c);
      std::memcpy(&e.hostFactor, &bits, 4);
      out->elements.push_back(std::move(e));
    } else {
      return false;
    }
  }
  return true;
}

Catalog engineCatalog(const PluginCatalog& catalog) {
  Catalog out;
  // One AddonFile is made per distinct path, in order of first appearance, and shared by all
  // filters of that path.
  std::map<std::string, const AddonFile*> files;
  for (const ElementEntry& e : catalog.elements) {
    if (!files.count(e.addonPath)) {
      out.addons.push_back(std::make_unique<AddonFile>(e.addonPath));
      files[e.addonPath] = out.addons.back().get();
    }
    FilterInfo f;
    f.addon = files[e.addonPath];
    f.index = e.index;
    f.name = e.name;
    // modes is copied, but described stays false, so describe would still load the filter for its
    // other details.
    f.modes = e.modes;
    out.filters.push_back(std::move(f));
  }
  return out;
}

std::chrono::milliseconds probeLimit(double fallbackSeconds, std::string* warning) {
  double seconds = fallbackSeconds;
  if (const char* text = std::getenv("TIDEWAVE_PROBE_TIMEOUT")) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // For example, "2.5" gives 2500 ms. "abc", "5s", "0" or "4000" keep the fallback and set the
    // warning, which shows at most 60 characters of the value.
    if (end != text && *end == '\0' && v > 0 && v < 3600) {
      seconds = v;
    } else if (warning != nullptr) {
      char line[160];
      std::snprintf(line, sizeof line, "TIDEWAVE_PROBE_TIMEOUT '%.60s' is not a number of seconds; using %g",
                    text, fallbackSeconds);
      *warning = line;
    }
  }
  // The product is cut to whole milliseconds.
  return std::chrono::milliseconds(long(seconds * 1000));
}

PluginLocations pluginLocations(const std::string& pluginFile, const std::string& buildDir,
                                const std::string& buildAddons, const std::string& buildData,
                                const std::string& installedAddons, const std::string& installedData) {
  std::error_code ec;
  // The file itself, through any link to it (a user's plugin folder may link
  // to an installed or built plugin).
  const fs::path dir = fs::weakly_canonical(fs::path(pluginFile), ec).parent_path();
  // The parent folder is compared with the resolved build folder. An empty pluginFile returns the
  // build locations before any comparison.
  if (pluginFile.empty() || dir == fs::weakly_canonical(buildDir, ec)) return {buildAddons, buildData};
  // The relative install paths are resolved against the plugin's own folder after links are
  // followed.
  return {fs::weakly_canonical(dir / installedAddons, ec).string(),
          fs::weakly_canonical(dir / installedData, ec).string()};
}

std::string fileOfAddress(const void* address) {
  Dl_info info{};
  // dladdr returns 0 when the address lies in no loaded object, and then the result is empty.
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) return info.dli_fname;
  return {};
}

}  // namespace tw
