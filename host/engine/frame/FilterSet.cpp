/*
 * Runs a list of filters as FilterDriver objects held in drivers_, in list order. start loads
 * every filter first, then settles the pixel mode and checks each filter against it, then prepares
 * them all. On any failure it calls stop, which terminates every driver before unloading any. draw
 * and the settings calls walk drivers_ in that same order.
 */
#include "engine/frame/FilterSet.h"

#include <platform/interface.h>

namespace tw {

std::string modeMismatch(const FilterInfo& f, int32 pixelMode) {
  // Modes 0 pass. E.g. modes 1 asked for mode 2: 1 & 2 is 0, so the reason suggests --mode 8.
  if (f.modes == 0 || (f.modes & pixelMode)) return {};
  return "filter \"" + f.name + "\" does not draw in " + modeNames(pixelMode) + " mode; it draws in " +
         modeNames(f.modes) + " mode only (use --mode " + std::to_string(ownBits(f.modes)) + ")";
}

bool FilterSet::start(const std::vector<const FilterInfo*>& filters, const HostDirs& dirs,
                      const FrameGeometry& asked, std::string* error) {
  stop();
  for (const FilterInfo* f : filters) {
    // No message is written here when this yields null; error carries whatever this call left in
    // it.
    const AddonLibrary* lib = f->addon->library(error);
    if (lib == nullptr) {
      stop();
      return false;
    }
    CFilter* filter = lib->create(f->index);
    if (filter == nullptr) {
      *error = "add-on " + f->addon->name() + " no longer makes filter " + std::to_string(f->index);
      stop();
      return false;
    }
    auto d = std::make_unique<FilterDriver>(filter);
    d->setDirectories(dirs.base, dirs.data, dirs.image);
    if (!d->load()) {
      *error = "filter \"" + f->name + "\" failed to load";
      d.reset();  // the refused one goes first, then those that loaded
      stop();
      return false;
    }
    remember(*f, d->filter());
    drivers_.push_back(std::move(d));
  }
  // The mode: the one asked for, or the first filter's own (8-bit when it
  // draws it); every filter must draw in it.
  FrameGeometry g = asked;
  // E.g. a first filter with modes 3 gets 1 (8-bit), and one with modes 2 gets 2 (32-bit).
  if (g.pixelMode == kFirstFiltersMode) g.pixelMode = (filters.front()->modes & 1) ? 1 : 2;
  for (const FilterInfo* f : filters)
    if (std::string why = modeMismatch(*f, g.pixelMode); !why.empty()) {
      *error = why;
      stop();
      return false;
    }
  geometry_ = g;
  // drivers_[i] pairs with filters[i] because every driver was pushed in list order above.
  for (size_t i = 0; i < drivers_.size(); ++i)
    if (!drivers_[i]->prepare(g, tw_system_palette(), tw_system_palette32())) {
      *error = "filter \"" + filters[i]->name + "\" failed to prepare for a " + std::to_string(g.width) +
               " x " + std::to_string(g.height) + " " + modeNames(g.pixelMode) + " frame";
      stop();
      return false;
    }
  return true;
}

void FilterSet::stop() {
  for (auto& d : drivers_) d->terminate();
  for (auto& d : drivers_) d->unload();
  drivers_.clear();
}

void FilterSet::draw(SFrameInfo& record) {
  for (auto& d : drivers_) d->draw(record);
}

std::vector<FilterSettings> FilterSet::openSettings() {
  std::vector<FilterSettings> out;
  for (auto& d : drivers_) {
    // Filters that are not Running are left out, so the result can be shorter than drivers_.
    if (d->state() != FilterDriver::State::Running) continue;
    CFilter& f = d->filter();
    FilterSettings fs;
    fs.name = f.name ? f.name : "";
    fs.params = paramLines(f.params);
    if (BView* v = f.settingsOpened()) {
      const BRect r = v->Frame();
      fs.view = true;
      // A BRect's width is right minus left, so a view spanning 0 to 99 is 100 pixels wide after
      // the +1.
      fs.viewWidth = int32(r.Width() + 1);
      fs.viewHeight = int32(r.Height() + 1);
      fs.viewColor = v->ViewColor();
    }
    out.push_back(std::move(fs));
  }
  return out;
}

void FilterSet::closeSettings() {
  for (auto& d : drivers_)
    if (d->state() == FilterDriver::State::Running) d->filter().settingsClosed();
}

}  // namespace tw
