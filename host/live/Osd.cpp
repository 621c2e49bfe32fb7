#include "live/Osd.h"

#include "output/Image.h"

#include <algorithm>
#include <cstdio>

namespace tw {

namespace {

constexpr uint32_t kText = 0xFFFFFF;
constexpr uint32_t kDim = 0xB8C4D0;

// Darkens a rectangle (clipped) by half, blended by `alpha`, so that text
// over it reads on any picture.
void shade(uint32_t* pixels, int width, int height, int stride, int x, int y, int w, int h, int alpha) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width), y0 = std::max(y, 0),
            y1 = std::min(y + h, height);
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) {
      uint32_t& p = pixels[size_t(py) * size_t(stride) + size_t(px)];
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int c = int((p >> shift) & 0xFF);
        out |= uint32_t(c - (c / 2) * alpha / 255) << shift;
      }
      p = out;
    }
}

// Lines of text in a shaded box at (x, y); returns the box's height.
int panel(uint32_t* pixels, int width, int height, int stride, int x, int y,
          const std::vector<std::string>& lines, int scale, int alpha, uint32_t firstColour) {
  const int pad = 3 * scale, lineH = (kGlyphHeight + 3) * scale;
  int w = 0;
  for (const std::string& l : lines) w = std::max(w, textWidth(l, scale));
  const int h = int(lines.size()) * lineH - 3 * scale + 2 * pad;
  shade(pixels, width, height, stride, x, y, w + 2 * pad, h, alpha);
  for (size_t i = 0; i < lines.size(); ++i)
    drawTextXrgb(reinterpret_cast<uint32*>(pixels), width, height, stride, x + pad, y + pad + int(i) * lineH,
                 lines[i], i == 0 ? firstColour : kText, scale, alpha);
  return h;
}

int widest(const std::vector<std::string>& lines, int scale) {
  int w = 0;
  for (const std::string& l : lines) w = std::max(w, textWidth(l, scale));
  return w;
}

}  // namespace

int osdScale(int width, int height) { return std::max(1, std::min(width / 320, height / 240)); }

std::vector<std::string> osdHelpLines(const OsdState& s) {
  std::vector<std::string> lines = {
      "Keys",
      "Space          pause, play",
      "Left, Right    back, forward 5 s",
      "N, Tab         next scene",
      "P, Shift+Tab   previous scene",
      "L              hold the scene, go on",
      "F              fullscreen",
      "H              this help",
      "I              frame rate, drawing times",
      "S              the filters' settings",
      "M, then a key  MIDI: a control takes it",
      "Esc, Q         quit",
      "Voxel filters: left Shift turns left,",
      "  right Shift or Alt right, Ctrl faster,",
      "  Super or AltGr slower",
  };
  if (!s.listening.empty()) {
    lines.push_back("Listening to " + s.listening);
    if (!s.sources.empty()) lines.push_back("Sources (tidewave play --capture NAME):");
    for (const CaptureSource& c : s.sources)
      lines.push_back("  " + c.name + (c.description.empty() ? "" : " - " + c.description));
  }
  return lines;
}

std::vector<std::string> osdWrap(const std::vector<std::string>& parts, const std::string& separator,
                                 int columns) {
  const size_t most = size_t(std::max(columns, 3));
  std::vector<std::string> lines;
  for (std::string part : parts) {
    if (part.size() > most) part = part.substr(0, most - 2) + "..";
    if (!lines.empty() && lines.back().size() + separator.size() + part.size() <= most)
      lines.back() += separator + part;
    else
      lines.push_back(part);
  }
  return lines;
}

std::vector<std::string> osdSettingsLines(const FilterSettings& f) {
  std::vector<std::string> lines = {f.name};
  for (const std::string& p : f.params) {
    // "\"Name\" type value" as "Name  type value".
    const size_t close = p.find('"', 1);
    lines.push_back(p.size() > 1 && p[0] == '"' && close != std::string::npos
                        ? "  " + p.substr(1, close - 1) + "  " + p.substr(std::min(p.size(), close + 2))
                        : "  " + p);
  }
  if (f.params.empty()) lines.push_back("  no parameters");
  if (f.view) lines.push_back("  its settings view:");
  return lines;
}

std::vector<std::string> osdInfoLines(const OsdState& s, int columns) {
  const double budget = s.targetFps > 0 ? 1000.0 / s.targetFps : 0;
  char text[96];
  std::snprintf(text, sizeof text, "%.1f fps", s.fps);
  std::vector<std::string> parts = {text};
  if (!s.nowPlaying.empty()) parts.push_back("playing " + s.nowPlaying);
  for (const OsdDrawing& d : s.drawing) {
    // Most filters draw in microseconds, which hundredths of a millisecond
    // would show as nothing at all.
    if (d.micros < 100)
      std::snprintf(text, sizeof text, " %.0f us of %.1f ms", d.micros, budget);
    else
      std::snprintf(text, sizeof text, " %.2f ms of %.1f ms", d.micros / 1000.0, budget);
    parts.push_back(d.name + text);
  }
  return osdWrap(parts, "  ", columns);
}

void drawOsd(const OsdState& s, double now, uint32_t* pixels, int width, int height, int stride) {
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width) return;
  const int scale = osdScale(width, height), margin = 4 * scale;

  // Characters a panel at font scale `fs` holds within the margins.
  auto columns = [&](int fs) { return (width - 2 * margin - 6 * fs) / textWidth("x", fs); };

  // The filter's name, top left, fading out at the end of its time: large,
  // smaller where it would not fit, and where even that does not, the
  // names of a several-filter frame one to a line.
  const double age = now - s.filterChangedAt;
  if (!s.filterName.empty() && age >= 0 && age < kOsdNameSeconds) {
    const double left = kOsdNameSeconds - age;
    const int alpha = left >= kOsdFadeSeconds ? 255 : int(255 * left / kOsdFadeSeconds);
    int ns = 2 * scale;
    while (ns > scale && columns(ns) < int(s.filterName.size())) --ns;
    std::vector<std::string> names;
    for (size_t from = 0, plus;; from = plus + 3) {
      plus = s.filterName.find(" + ", from);
      names.push_back(s.filterName.substr(from, plus == std::string::npos ? plus : plus - from));
      if (plus == std::string::npos) break;
    }
    panel(pixels, width, height, stride, margin, margin, osdWrap(names, " + ", columns(ns)), ns, alpha,
          kText);
  }

  // What the desktop plays, top right, for a while after it changes.
  const double playedFor = now - s.nowPlayingAt;
  if (!s.nowPlaying.empty() && playedFor >= 0 && playedFor < kOsdNowPlayingSeconds) {
    const double left = kOsdNowPlayingSeconds - playedFor;
    const int alpha = left >= kOsdFadeSeconds ? 255 : int(255 * left / kOsdFadeSeconds);
    const std::vector<std::string> lines = osdWrap({s.nowPlaying}, "", columns(scale));
    const int w = widest(lines, scale) + 6 * scale;
    panel(pixels, width, height, stride, std::max(margin, width - margin - w), margin + 24 * scale, lines,
          scale, alpha, kText);
  }

  // Frame rate and drawing times, bottom left, over as many lines as the
  // picture's width asks.
  if (s.info) {
    const std::vector<std::string> lines = osdInfoLines(s, columns(scale));
    const int h = int(lines.size()) * (kGlyphHeight + 3) * scale + 3 * scale;
    panel(pixels, width, height, stride, margin, height - margin - h, lines, scale, 255, kText);
  }

  // The settings, top right, one panel a filter; a filter's view below its
  // parameters, at its own size (times the display's scale) and colour.
  if (s.settings) {
    int y = margin;
    for (const FilterSettings& f : s.filterSettings) {
      const std::vector<std::string> lines = osdSettingsLines(f);
      const int w = std::max(widest(lines, scale) + 6 * scale, f.view ? f.viewWidth * scale : 0);
      const int x = std::max(0, width - margin - w);
      y += panel(pixels, width, height, stride, x, y, lines, scale, 255, kText);
      if (f.view && f.viewWidth > 0 && f.viewHeight > 0) {
        const uint32_t colour =
            uint32_t(f.viewColor.red) << 16 | uint32_t(f.viewColor.green) << 8 | uint32_t(f.viewColor.blue);
        const int vx0 = std::max(x, 0), vx1 = std::min(x + f.viewWidth * scale, width);
        const int vy0 = std::max(y, 0), vy1 = std::min(y + f.viewHeight * scale, height);
        for (int py = vy0; py < vy1; ++py)
          for (int px = vx0; px < vx1; ++px) pixels[size_t(py) * size_t(stride) + size_t(px)] = colour;
        y += f.viewHeight * scale;
      }
      y += margin;
    }
  }

  // The keys, centred; a smaller font where the panel would not fit.
  if (s.help) {
    const std::vector<std::string> lines = osdHelpLines(s);
    int hs = scale;
    while (hs > 1 && (widest(lines, hs) + 6 * hs > width ||
                      int(lines.size()) * (kGlyphHeight + 3) * hs + 6 * hs > height))
      --hs;
    const int w = widest(lines, hs) + 6 * hs, h = int(lines.size()) * (kGlyphHeight + 3) * hs + 3 * hs;
    panel(pixels, width, height, stride, std::max(0, (width - w) / 2), std::max(0, (height - h) / 2), lines,
          hs, 255, kDim);
  }
}

}  // namespace tw
