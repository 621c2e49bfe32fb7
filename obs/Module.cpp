// The OBS Studio module "tidewave-obs": the source "Tidewave visualiser".
//
// Add-ons are looked for in the directories of TIDEWAVE_ADDON_PATH
// (colon-separated) and then the installed add-on directory (in the build
// tree: the build's own). Each add-on file is examined in a child process of
// its own (PluginCatalog), so that one that crashes, hangs or fails the ABI
// check is left out with one line in OBS's log and OBS starts as ever. What
// was learned is kept in the module's configuration folder and reused while
// the files stay the same.
#include "VisualiserSource.h"

#include "engine/addons/PluginCatalog.h"

#include <obs-module.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("tidewave-obs", "en-US")

namespace tw::obs {
namespace {

namespace fs = std::filesystem;

// How long one add-on may take to be examined, unless TIDEWAVE_PROBE_TIMEOUT
// (seconds) says otherwise: generous for a slow disk, but bounded, so that a
// hanging add-on delays OBS's start by this at most.
constexpr double kProbeSeconds = 10;

std::string cachePath() {
  char* path = obs_module_config_path("catalog.txt");
  std::string p = path != nullptr ? path : "";
  bfree(path);
  return p;
}

}  // namespace
}  // namespace tw::obs

bool obs_module_load(void) {
  using namespace tw::obs;
  const tw::PluginLocations where = tw::pluginLocations(
      tw::fileOfAddress(reinterpret_cast<const void*>(&obs_module_load)), TW_OBS_BUILD_MODULE_DIR,
      TW_OBS_BUILD_ADDON_DIR, TW_OBS_BUILD_DATA_DIR, TW_OBS_INSTALLED_ADDONS, TW_OBS_INSTALLED_DATA);
  ModuleState m;
  m.dirs = tw::hostDirsFor(where.addons, where.data);
  tw::PluginCatalog cached;
  bool haveCache = false;
  const std::string cache = cachePath();
  if (!cache.empty()) {
    std::ifstream in(cache);
    std::stringstream text;
    text << in.rdbuf();
    haveCache = in.good() || in.eof() ? tw::decodeCatalog(text.str(), &cached) : false;
  }
  std::string warning;
  const std::chrono::milliseconds limit = tw::probeLimit(kProbeSeconds, &warning);
  if (!warning.empty()) blog(LOG_WARNING, "[tidewave] %s", warning.c_str());
  m.catalog = tw::discover(tw::addonDirectories(where.addons, std::getenv("TIDEWAVE_ADDON_PATH")), m.dirs,
                           haveCache ? &cached : nullptr, limit);
  for (const std::string& w : m.catalog.warnings) blog(LOG_WARNING, "[tidewave] %s", w.c_str());
  blog(LOG_INFO, "[tidewave] %zu filters from %s (%d add-on files examined, %d known)",
       m.catalog.elements.size(), where.addons.c_str(), m.catalog.examined, m.catalog.reused);
  if (!cache.empty() && m.catalog.examined > 0) {
    std::error_code ec;
    fs::create_directories(fs::path(cache).parent_path(), ec);
    std::ofstream(cache) << tw::encodeCatalog(m.catalog);
  }
  // The shader that draws 8-bit frames through their palette.
  if (char* file = obs_module_file("palette.effect")) {
    char* errors = nullptr;
    obs_enter_graphics();
    m.palette = gs_effect_create_from_file(file, &errors);
    obs_leave_graphics();
    if (m.palette == nullptr)
      blog(LOG_WARNING,
           "[tidewave] palette.effect did not compile (%s): 8-bit frames are converted on the CPU",
           errors != nullptr ? errors : "no reason given");
    bfree(errors);
    bfree(file);
  }
  setModuleState(std::move(m));
  const obs_source_info info = VisualiserSource::info();
  obs_register_source(&info);
  return true;
}

void obs_module_unload(void) {
  tw::obs::ModuleState m = tw::obs::moduleState();
  if (m.palette != nullptr) {
    obs_enter_graphics();
    gs_effect_destroy(m.palette);
    obs_leave_graphics();
  }
  m.palette = nullptr;
  tw::obs::setModuleState(std::move(m));
}

const char* obs_module_name(void) { return "Tidewave"; }
const char* obs_module_description(void) { return "Tidewave's music visualisers as an OBS source"; }
