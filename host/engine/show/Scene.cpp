/*
 * Turns show text into scenes. Each line is cut at '#' and trimmed, then split at '+', and each
 * part is looked up in the catalogue, so "A + B" gives a scene drawing A, then B. loadShow reads a
 * whole file into parseShow, or for "all" makes one scene per catalogue filter; findScene matches
 * against a scene's joined name.
 */
#include "engine/show/Scene.h"

#include <fstream>
#include <sstream>

namespace tw {
namespace {

// A string of only spaces, tabs or carriage returns comes back empty.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

}  // namespace

std::string Scene::name() const {
  std::string n;
  for (const FilterInfo* f : filters) n += (n.empty() ? "" : " + ") + f->name;
  return n;
}

bool parseShow(const std::string& text, const Catalog& catalog, std::vector<Scene>* out, std::string* error) {
  std::vector<Scene> scenes;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // With no '#', find gives npos and substr keeps the whole line.
    const std::string content = trimmed(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    Scene scene;
    std::string part;
    // from skips the part and its '+': for "A+B", part "A" moves from to 2.
    for (size_t from = 0;; from += part.size() + 1) {
      const size_t plus = content.find('+', from);
      part = content.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
      const std::string name = trimmed(part);
      const auto at = [&] { return "line " + std::to_string(number) + ": "; };
      // This catches a doubled '+' and a leading or trailing one.
      if (name.empty()) {
        *error = at() + "an empty filter name (filters are joined by '+')";
        return false;
      }
      const FilterInfo* f = findFilter(catalog, name);
      if (f == nullptr) {
        *error = at() + "unknown filter \"" + name + "\"; the filters are: " + filterNames(catalog);
        return false;
      }
      scene.filters.push_back(f);
      if (plus == std::string::npos) break;
    }
    scenes.push_back(std::move(scene));
  }
  // out is written only once every line has parsed, so a failure leaves the caller's scenes
  // untouched.
  if (scenes.empty()) {
    *error = "it names no scene (one a line, filters joined by '+', '#' starts a comment)";
    return false;
  }
  *out = std::move(scenes);
  return true;
}

bool loadShow(const std::string& fileOrAll, const Catalog& catalog, std::vector<Scene>* out,
              std::string* error) {
  if (fileOrAll == "all") {
    out->clear();
    for (const FilterInfo& f : catalog.filters) out->push_back(Scene{{&f}});
    if (out->empty()) *error = "--show all: no filter was found";
    return !out->empty();
  }
  std::ifstream in(fileOrAll);
  if (!in) {
    *error = "cannot read the show file '" + fileOrAll + "'";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!parseShow(text.str(), catalog, out, error)) {
    *error = "show file '" + fileOrAll + "', " + *error;
    return false;
  }
  return true;
}

int findScene(const std::vector<Scene>& scenes, const std::string& name) {
  // With duplicate names, the first match wins.
  for (size_t i = 0; i < scenes.size(); ++i)
    if (sameName(scenes[i].name(), name)) return int(i);
  return -1;
}

}  // namespace tw
