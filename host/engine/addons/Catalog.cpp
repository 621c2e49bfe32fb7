/*
 * Builds the filter catalogue from an add-on folder and prints it. openCatalog sorts the folder's
 * regular files and reads each file's manifest. A manifest that lists names gives catalogue
 * entries without opening anything; a manifest with no names makes the file open in this process
 * and each filter load once. The filters then point back to their AddonFile, which opens its
 * library lazily and keeps the outcome. describe and printListing later load a filter only when
 * its descriptor is not yet recorded, and remember writes that descriptor into the mutable fields
 * of the const FilterInfo.
 */
#include "engine/addons/Catalog.h"

#include "engine/addons/AddonManifest.h"
#include "engine/frame/FilterDriver.h"

#include <platform/resources.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tw {
namespace fs = std::filesystem;

namespace {

std::string executableDir() {
  std::error_code ec;
  // Read as a link to find the running program. On failure the empty string makes defaultDirs fall
  // back to the built-in folders.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// 'MIMS': a resource that holds a NUL-terminated text.
constexpr type_code kMimeStringType = uint32('M') << 24 | uint32('I') << 16 | uint32('M') << 8 | uint32('S');

// A bound keeps a broken factory that never returns null from running away.
constexpr int32 kMaxFilters = 1024;

}  // namespace

bool sameName(const std::string& a, const std::string& b) {
  // The unsigned char cast keeps std::tolower defined for bytes above 127. For example, "FFT
  // scope" and "fft Scope" compare equal, while names of different lengths never do.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

HostDirs defaultDirs() {
  std::error_code ec;
  const std::string exe = executableDir();
  // Where the install put them, relative to the program's own folder.
  const fs::path installedAddons = fs::path(exe) / TW_INSTALLED_ADDON_DIR;
  const fs::path installedData = fs::path(exe) / TW_INSTALLED_DATA_DIR;
  // weakly_canonical removes the ".." steps of the relative install folders. The built-in default
  // is used when the program's path is unknown or the installed folder is missing.
  const std::string addons = !exe.empty() && fs::is_directory(installedAddons, ec)
                                 ? fs::weakly_canonical(installedAddons, ec).string()
                                 : std::string(TW_DEFAULT_ADDON_DIR);
  const std::string data = !exe.empty() && fs::is_directory(installedData, ec)
                               ? fs::weakly_canonical(installedData, ec).string()
                               : std::string(TW_DEFAULT_DATA_DIR);
  return hostDirsFor(addons, data);
}

HostDirs hostDirsFor(const std::string& addons, const std::string& dataRoot) {
  HostDirs d;
  std::error_code ec;
  const fs::path root = dataRoot;
  d.addons = addons;
  d.base = root.string();
  // With dataRoot "d" holding filterdata/ but no images/, data becomes "d/filterdata" and image
  // stays "d".
  d.data = fs::is_directory(root / "filterdata", ec) ? (root / "filterdata").string() : root.string();
  d.image = fs::is_directory(root / "images", ec) ? (root / "images").string() : root.string();
  return d;
}

// Only bits 1 and 2 are read. For example, 3 gives "8-bit and 32-bit", 2 gives "32-bit", and 0 or
// 4 gives "none".
std::string modeNames(int32 modes) {
  std::string s;
  if (modes & 1) s += "8-bit";
  if (modes & 2) s += s.empty() ? "32-bit" : " and 32-bit";
  return s.empty() ? "none" : s;
}

std::string AddonFile::name() const { return fs::path(path_).filename().string(); }

const AddonLibrary* AddonFile::library(std::string* error) const {
  // The failure is kept, so a file that failed once is never opened again. Later calls only repeat
  // the stored reason.
  if (!library_ && failure_.empty()) {
    library_ = AddonLibrary::open(path_, &failure_);
    // This gives the error a text even when the loader reported none.
    if (!library_ && failure_.empty()) failure_ = "cannot be loaded";
  }
  if (!library_ && error) *error = name() + ": " + failure_;
  return library_.get();
}

bool openCatalog(const HostDirs& dirs, Catalog* out, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dirs.addons, ec)) {
    *error =
        "add-on directory '" + dirs.addons + "' does not exist (build the add-ons, or pass --add-ons DIR)";
    return false;
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dirs.addons, ec))
    if (e.is_regular_file(ec)) files.push_back(e.path());
  if (ec) out->failures.push_back(dirs.addons + ": " + ec.message());
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    auto file = std::make_unique<AddonFile>(p.string());
    AddonManifest manifest;
    std::string why;
    if (!readAddonManifest(p.string(), &manifest, &why)) {
      out->failures.push_back(p.filename().string() + ": " + why);
      continue;
    }
    if (manifest.filters.empty()) {
      // No list of names: open the file and load each filter to learn them.
      const AddonLibrary* lib = file->library(nullptr);
      if (lib == nullptr) {
        std::string reason;
        file->library(&reason);
        out->failures.push_back(reason);
        continue;
      }
      // The loop runs until create returns null, with the index capped by kMaxFilters.
      for (int32 i = 0; i < kMaxFilters; ++i) {
        CFilter* filter = lib->create(i);
        if (filter == nullptr) break;
        FilterDriver driver(filter);
        driver.setDirectories(dirs.base, dirs.data, dirs.image);
        FilterInfo info;
        info.addon = file.get();
        info.index = i;
        // A filter that refuses to load is still listed, but without a descriptor. It gets the
        // name "file#index", for example "fx.so#2".
        if (driver.load()) {
          remember(info, driver.filter());
          info.name = info.descriptor.name;
        }
        if (info.name.empty()) info.name = file->name() + "#" + std::to_string(i);
        out->filters.push_back(info);
      }
    } else if (!manifest.abiMismatch.empty()) {
      out->failures.push_back(file->name() + ": " + manifest.abiMismatch);
      continue;
    } else {
      for (size_t i = 0; i < manifest.filters.size(); ++i) {
        FilterInfo info;
        info.addon = file.get();
        info.index = int32(i);
        info.name = manifest.filters[i];
        out->filters.push_back(info);
      }
    }
    // The file is kept only on success. Each FilterInfo's addon pointer stays valid as long as the
    // Catalog owns the unique_ptr.
    out->addons.push_back(std::move(file));
  }
  return true;
}

void remember(const FilterInfo& info, const CFilter& f) {
  // descriptor, modes and described are mutable, so a const FilterInfo can record what the loaded
  // filter reported.
  FilterDescriptor& d = info.descriptor;
  d.name = f.name ? f.name : "";
  d.author = f.author ? f.author : "";
  d.info = f.info ? f.info : "";
  d.modes = f.supportedModes;
  d.hostHint1 = f.hostHint1, d.hostHint2 = f.hostHint2;
  d.hostFlag1 = f.hostFlag1, d.hostFlag2 = f.hostFlag2;
  d.hostFactor = f.hostFactor;
  // Bounds are inclusive, so a rectangle from 0 to 31 gives 32. With no icon, both sizes stay 0.
  d.iconWidth = f.icon ? int(f.icon->Bounds().Width() + 1) : 0;
  d.iconHeight = f.icon ? int(f.icon->Bounds().Height() + 1) : 0;
  d.params = paramLines(f.params);
  info.modes = d.modes;
  info.described = true;
}

bool describe(const HostDirs& dirs, const FilterInfo& info, std::string* error) {
  // After the first success the filter is not loaded again. A failure leaves described false, so
  // the next call tries again.
  if (info.described) return true;
  const AddonLibrary* lib = info.addon->library(error);
  if (lib == nullptr) return false;
  // The index comes from the catalogue. A file changed since the catalogue was made may no longer
  // produce a filter at that index.
  CFilter* filter = lib->create(info.index);
  if (filter == nullptr) {
    *error = "add-on " + info.addon->name() + " no longer makes filter " + std::to_string(info.index);
    return false;
  }
  FilterDriver driver(filter);
  driver.setDirectories(dirs.base, dirs.data, dirs.image);
  if (!driver.load()) {
    *error = "filter \"" + info.name + "\" failed to load";
    return false;
  }
  remember(info, driver.filter());
  return true;
}

const FilterInfo* findFilter(const Catalog& catalog, const std::string& name) {
  for (const FilterInfo& f : catalog.filters)
    if (sameName(f.name, name)) return &f;
  return nullptr;
}

std::string filterNames(const Catalog& catalog) {
  std::string s;
  for (const FilterInfo& f : catalog.filters) s += (s.empty() ? "\"" : ", \"") + f.name + "\"";
  return s.empty() ? "(none)" : s;
}

std::vector<std::string> paramLines(const BMessage& params) {
  std::vector<std::string> lines;
  const int32 n = params.CountNames(B_ANY_TYPE);
  for (int32 i = 0; i < n; ++i) {
    const char* name = nullptr;
    type_code type = 0;
    int32 count = 0;
    // Names whose info cannot be read are skipped. Every value stored under a readable name gives
    // one line.
    if (params.GetInfo(B_ANY_TYPE, i, &name, &type, &count) != B_OK) continue;
    for (int32 k = 0; k < count; ++k) {
      BRect r;
      bool b;
      float f;
      int32 v;
      const char* s;
      char line[256];
      // The first type that matches wins, tried as rect, bool, float, int32, then string. A float
      // value 1.5 under "Speed" becomes "\"Speed\" float 1.5". Any other type prints only its type
      // code, and snprintf cuts lines longer than 255 characters.
      if (params.FindRect(name, k, &r) == B_OK)
        std::snprintf(line, sizeof line, "rect (%g, %g, %g, %g)", r.left, r.top, r.right, r.bottom);
      else if (params.FindBool(name, k, &b) == B_OK)
        std::snprintf(line, sizeof line, "bool %s", b ? "true" : "false");
      else if (params.FindFloat(name, k, &f) == B_OK)
        std::snprintf(line, sizeof line, "float %.9g", double(f));
      else if (params.FindInt32(name, k, &v) == B_OK)
        std::snprintf(line, sizeof line, "int32 %d", v);
      else if (params.FindString(name, k, &s) == B_OK)
        std::snprintf(line, sizeof line, "string \"%s\"", s);
      else
        std::snprintf(line, sizeof line, "type '%s'", tw_type_code_text(type).c_str());
      lines.push_back("\"" + std::string(name) + "\" " + line);
    }
  }
  return lines;
}

void printListing(const HostDirs& dirs, const Catalog& catalog, FILE* out) {
  std::fprintf(out, "add-ons in %s\n", dirs.addons.c_str());
  // Files that failed are printed first, since they have no entry in addons.
  for (const std::string& f : catalog.failures) std::fprintf(out, "\n%s: not loaded\n", f.c_str());
  for (const auto& lib : catalog.addons) {
    std::fprintf(out, "\n%s (%s)\n", lib->name().c_str(), lib->path().c_str());
    std::vector<TwResource> res;
    if (tw_read_resources(lib->path().c_str(), &res) == B_OK) {
      std::fprintf(out, "  resources:%s\n", res.empty() ? " none" : "");
      for (const TwResource& r : res) {
        std::string text;
        if (r.type == kMimeStringType)
          text = " \"" + std::string(r.data.begin(), std::find(r.data.begin(), r.data.end(), 0)) + "\"";
        std::fprintf(out, "    '%s' %d \"%s\" %zu bytes%s\n", tw_type_code_text(r.type).c_str(), r.id,
                     r.name.c_str(), r.data.size(), text.c_str());
      }
    } else {
      std::fprintf(out, "  resources: unreadable\n");
    }
    // The filters are scanned in full for each add-on, so the output keeps catalogue order within
    // a file.
    for (const FilterInfo& info : catalog.filters) {
      if (info.addon != lib.get()) continue;
      std::string why;
      // This may load the filter in this process. An error prints one line and the listing goes on
      // with the next filter.
      if (!describe(dirs, info, &why)) {
        std::fprintf(out, "  filter %d: %s\n", info.index, why.c_str());
        continue;
      }
      const FilterDescriptor& f = info.descriptor;
      std::fprintf(out, "  filter %d: \"%s\"\n", info.index, f.name.c_str());
      std::fprintf(out, "    author: %s\n", f.author.empty() ? "(none)" : f.author.c_str());
      std::fprintf(out, "    info: %s\n", f.info.empty() ? "(none)" : f.info.c_str());
      std::fprintf(out, "    pixel modes: %s (supportedModes %d)\n", modeNames(f.modes).c_str(), f.modes);
      const std::string icon = f.iconWidth > 0
                                   ? std::to_string(f.iconWidth) + " x " + std::to_string(f.iconHeight)
                                   : std::string("none");
      std::fprintf(out,
                   "    hostHint1 %d, hostHint2 %d, hostFlag1 %s, hostFlag2 %s, hostFactor %.9g, icon %s\n",
                   f.hostHint1, f.hostHint2, f.hostFlag1 ? "true" : "false", f.hostFlag2 ? "true" : "false",
                   double(f.hostFactor), icon.c_str());
      if (f.params.empty()) {
        std::fprintf(out, "    parameters: none\n");
      } else {
        std::fprintf(out, "    parameters:\n");
        for (const std::string& line : f.params) std::fprintf(out, "      %s\n", line.c_str());
      }
    }
  }
}

}  // namespace tw
