#include "kit/toolbar_glyphs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "kit/handles.h"
#include "kit/win.h"

namespace corvanel::win {
namespace {

// Empty means not chosen yet, unlike IconFace::None, which records that neither font was found and
// spares icon_face another lookup.
std::optional<IconFace>& chosen_face() {
  static std::optional<IconFace> face;
  return face;
}

enum class Shape { Sidebar, Back, Forward, Previous, Next, Star, StarFilled, Ask };

// The toolbar's code points (U+E8A0, U+E72B, …) as their UTF-8 texts.
std::optional<Shape> shape_of(std::string_view glyph) {
  struct Known {
    std::string_view text;
    Shape shape;
  };
  static constexpr Known KNOWN[] = {
      {"\uE8A0", Shape::Sidebar},    {"\uE72B", Shape::Back}, {"\uE72A", Shape::Forward},
      {"\uE76B", Shape::Previous},   {"\uE76C", Shape::Next}, {"\uE734", Shape::Star},
      {"\uE735", Shape::StarFilled}, {"\uE8BD", Shape::Ask},
  };
  for (const Known& known : KNOWN) {
    if (known.text == glyph) return known.shape;
  }
  return std::nullopt;
}

// Points of a shape in a square from -1 to 1 (y downwards); each list is one stroke.
using Stroke = std::vector<std::array<double, 2>>;

std::vector<Stroke> strokes_of(Shape shape) {
  switch (shape) {
    case Shape::Sidebar:
      return {{{-1, -0.8}, {1, -0.8}, {1, 0.8}, {-1, 0.8}, {-1, -0.8}},
              {{-0.35, -0.8}, {-0.35, 0.8}}};
    case Shape::Back:
      return {{{1, 0}, {-1, 0}}, {{-0.2, -0.8}, {-1, 0}, {-0.2, 0.8}}};
    case Shape::Forward:
      return {{{-1, 0}, {1, 0}}, {{0.2, -0.8}, {1, 0}, {0.2, 0.8}}};
    case Shape::Previous:
      return {{{0.3, -0.85}, {-0.5, 0}, {0.3, 0.85}}};
    case Shape::Next:
      return {{{-0.3, -0.85}, {0.5, 0}, {-0.3, 0.85}}};
    case Shape::Star:
    case Shape::StarFilled: {
      Stroke star;
      constexpr double PI = 3.14159265358979323846;
      // Outer and inner points alternate every 36 degrees from the top; point 10 repeats point 0,
      // because Polyline doesn't close a shape. The shift of 0.08 roughly centres the star, which
      // then reaches from -0.92 to about 0.89.
      for (int i = 0; i <= 10; ++i) {
        double radius = i % 2 == 0 ? 1.0 : 0.42;
        double angle = -PI / 2 + i * PI / 5;
        star.push_back({radius * std::cos(angle), radius * std::sin(angle) + 0.08});
      }
      return {star};
    }
    case Shape::Ask:
      return {{{-0.35, 0.45},
               {-1, 0.45},
               {-1, -0.85},
               {1, -0.85},
               {1, 0.45},
               {0.15, 0.45},
               {-0.45, 0.95},
               {-0.35, 0.45}}};
  }
  return {};
}

}  // namespace

IconFace icon_face() {
  if (!chosen_face()) return choose_icon_face({});
  return *chosen_face();
}

IconFace choose_icon_face(const FontFamilyLookup& lookup) {
  auto installed = [&](std::string_view family) {
    return lookup ? lookup(family) : font_family_exists(family);
  };
  IconFace face = installed("Segoe Fluent Icons")  ? IconFace::FluentIcons
                  : installed("Segoe MDL2 Assets") ? IconFace::Mdl2Assets
                                                   : IconFace::None;
  chosen_face() = face;
  return face;
}

std::wstring_view icon_face_name(IconFace face) {
  switch (face) {
    case IconFace::FluentIcons:
      return L"Segoe Fluent Icons";
    case IconFace::Mdl2Assets:
      return L"Segoe MDL2 Assets";
    case IconFace::None:
      break;
  }
  return L"";
}

bool draw_glyph_stand_in(HDC dc, const RECT& rect, std::string_view glyph, COLORREF colour,
                         int dpi) {
  std::optional<Shape> shape = shape_of(glyph);
  // Nothing is drawn for an unknown glyph, and false tells the caller so.
  if (!shape) return false;
  // About the size of an 11-point icon glyph: 15 px across at 96 DPI.
  double half = 7.0 * effective_dpi(dpi) / BASE_DPI;
  double cx = (rect.left + rect.right) / 2.0, cy = (rect.top + rect.bottom) / 2.0;
  // Integer division gives 1 px at 96 DPI, 2 at 144 and 3 at 192.
  int pen_width = std::max(1, effective_dpi(dpi) / 64);
  UniquePen pen(CreatePen(PS_SOLID, pen_width, colour));
  UniqueBrush brush(CreateSolidBrush(colour));
  // GDI can't delete a pen that is still selected, so the guard is declared after the pen and
  // destroyed before it.
  SelectGuard select_pen(dc, pen.get());
  for (const Stroke& stroke : strokes_of(*shape)) {
    std::vector<POINT> points;
    for (const auto& [x, y] : stroke) {
      points.push_back(POINT{static_cast<LONG>(std::lround(cx + x * half)),
                             static_cast<LONG>(std::lround(cy + y * half))});
    }
    if (*shape == Shape::StarFilled) {
      // Polygon fills with the selected brush; the other shapes are outlines and need only the
      // pen.
      SelectGuard select_brush(dc, brush.get());
      Polygon(dc, points.data(), static_cast<int>(points.size()));
    } else {
      Polyline(dc, points.data(), static_cast<int>(points.size()));
    }
  }
  return true;
}

}  // namespace corvanel::win
