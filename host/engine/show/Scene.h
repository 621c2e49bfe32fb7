// A scene: one filter, or several drawn into one frame in order. A show is a
// list of scenes; a show file names them one a line ("FFT Scope + Ziduv"),
// with '#' comments and blank lines.
#pragma once

#include "engine/addons/Catalog.h"

#include <string>
#include <vector>

namespace tw {

struct Scene {
  std::vector<const FilterInfo*> filters;  // drawn in this order
  std::string name() const;                // "A + B"
};

// The scene of that name ("A + B", case aside), or -1.
int findScene(const std::vector<Scene>& scenes, const std::string& name);

// The scenes of a show file's text; false with "LINE N: why" for the first
// bad line (an unknown filter, an empty part, a file with no scene).
bool parseShow(const std::string& text, const Catalog& catalog, std::vector<Scene>* out, std::string* error);

// The scenes of a show file, or of every filter of the catalogue (one scene
// each, in the catalogue's order) for "all".
bool loadShow(const std::string& fileOrAll, const Catalog& catalog, std::vector<Scene>* out,
              std::string* error);

}  // namespace tw
