// The toolbar's glyphs: the icon font chosen once per process (Segoe Fluent Icons, else Segoe
// MDL2 Assets) and, where neither is installed (Wine, older Windows), simple drawings of the same
// glyphs in their place, so the buttons never show empty boxes.
//
// The choice is made on first use (the first main window, at start-up) and kept; tests choose
// again with their own list of installed families. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

namespace corvanel::win {

enum class IconFace { FluentIcons, Mdl2Assets, None };

// Whether a font family is installed; font_family_exists by default.
using FontFamilyLookup = std::function<bool(std::string_view family)>;

IconFace icon_face();
// Chooses again with the lookup (an empty one asks Windows) and keeps the choice.
IconFace choose_icon_face(const FontFamilyLookup& lookup);
// The face name to create the icon font with; empty for None.
std::wstring_view icon_face_name(IconFace face);

// Draws the stand-in for one of the toolbar's icon-font glyphs (the button's text, UTF-8),
// centred in the rectangle; false, drawing nothing, for any other text.
bool draw_glyph_stand_in(HDC dc, const RECT& rect, std::string_view glyph, COLORREF colour,
                         int dpi);

}  // namespace corvanel::win
