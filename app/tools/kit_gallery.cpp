// kit_gallery OUT.png: shows every owner-drawn button kind, the segmented control and a framed
// edit in the light and then the dark palette, and saves both windows, one above the other, as
// a PNG for a reviewer to look at. Not a test: it checks nothing.
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/buttons.h"
#include "kit/handles.h"
#include "kit/segmented.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "util/utf8.h"

using namespace corvanel::win;

#include "png_writer.h"

namespace {

// Builds one window of sample controls per palette, lets it paint, copies its pixels and stacks
// the two copies into a single PNG. The build step creates and poses the controls, the message
// pump lets them draw, and the capture step reads the window's device context, while the window
// procedure hands drawing and colour requests to the kit. Size and DPI are shared globals that
// main scales once, before the first window exists, because layout, capture and the PNG dimensions
// must agree.
int WIDTH = 760;
int HEIGHT = 250;
int DPI = 96;
// Layout lengths below are at 96 DPI.
int px(int n) {
  return scale_for_dpi(n, DPI);
}

LRESULT CALLBACK gallery_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // A button's WM_COMMAND carries its handle in lparam and the notification code in the high
      // word of wparam.
      sync_button_check_on_click(reinterpret_cast<HWND>(lparam), HIWORD(wparam));
      return 0;
    case WM_DRAWITEM:
      // TRUE reports the item as drawn; anything the kit declines goes on to DefWindowProcW.
      if (draw_owner_drawn_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) return TRUE;
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      // The returned brush paints the control's background, and a null one leaves the colours to
      // the default handling.
      if (HBRUSH brush =
              ctl_color(message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_ERASEBKGND:
      // Claims the erase is done, since WM_PAINT fills the whole client area itself; erasing here
      // too would only add flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client = get_client_rect(window);
      FillRect(dc, &client, solid_brush(current_palette().window_bg));
      // Must follow the fill, which would otherwise paint over the frames.
      paint_edit_frames(dc, window);
      EndPaint(window, &ps);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Dispatches messages until the time has passed, so posted and paint messages get handled; the
// short sleep keeps the wait from spinning the processor.
void pump(int milliseconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// Owns the window and the fonts its controls use. WM_SETFONT does not copy a font, so this must
// stay alive until the picture has been taken.
struct Gallery {
  UniqueWindow window;
  UniqueFont font;
  UniqueFont icon_font;
};

// Position and size are given at 96 DPI and scaled here, so callers pass unscaled numbers.
HWND button(HWND parent, HFONT font, const char* text, ButtonKind kind, int x, int y, int w, int h,
            int id) {
  HWND control =
      create_child_window(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, parent, id);
  set_control_font(control, font);
  make_owner_drawn_button(control, kind);
  move_window(control, px(x), px(y), px(w), px(h));
  return control;
}

Gallery build(bool dark, int top) {
  // The palette is shared state that painting reads later, so one gallery must be captured before
  // the next one is built.
  set_dark_mode(dark);
  Gallery g;
  // A popup without border or caption has a client area equal to the window, so it matches the
  // captured size exactly. WIDTH and HEIGHT are already scaled and must not go through px again.
  g.window.reset(CreateWindowExW(0, L"CorvanelKitGallery", dark ? L"Dark" : L"Light",
                                 WS_POPUP | WS_VISIBLE, 0, top, WIDTH, HEIGHT, nullptr, nullptr,
                                 module_handle(), nullptr));
  HWND w = g.window.get();
  int dpi = dpi_for_window(w);
  g.font.reset(create_ui_font(dpi, 1.0f, false).release());
  g.icon_font.reset(create_ui_font(dpi, 1.25f, true).release());
  HFONT f = g.font.get();

  auto label = [&](const char* text, int x, int y, bool muted) {
    HWND s = create_child_window(0, "STATIC", text, WS_CHILD | WS_VISIBLE, w, 0);
    set_control_font(s, f);
    if (muted) mark_muted_text(s);
    move_window(s, px(x), px(y), px(600), px(20));
  };
  label(dark ? "Dark palette" : "Light palette", 16, 10, false);
  label("buttons: normal, hovered, disabled, default, default disabled", 140, 10, true);

  button(w, f, "Cancel", ButtonKind::Push, 16, 40, 96, 30, 1);
  HWND hovered = button(w, f, "Hovered", ButtonKind::Push, 120, 40, 96, 30, 2);
  // Marks the button as hovered without a real pointer; the 1 is just a non-null value, not a
  // handle to anything.
  SetPropW(hovered, HOVER_PROPERTY, reinterpret_cast<HANDLE>(1));
  HWND disabled = button(w, f, "Disabled", ButtonKind::Push, 224, 40, 96, 30, 3);
  EnableWindow(disabled, FALSE);
  button(w, f, "Save", ButtonKind::DefaultPush, 328, 40, 96, 30, 4);
  HWND def_disabled = button(w, f, "Import", ButtonKind::DefaultPush, 432, 40, 96, 30, 5);
  EnableWindow(def_disabled, FALSE);
  HWND focused = button(w, f, "Focused", ButtonKind::Push, 536, 40, 96, 30, 6);

  button(w, g.icon_font.get(), "A", ButtonKind::ToolbarIcon, 16, 84, 32, 32, 10);
  HWND icon_checked =
      button(w, g.icon_font.get(), "B", ButtonKind::ToolbarIcon, 52, 84, 32, 32, 11);
  set_button_checked(icon_checked, true);
  HWND icon_hot = button(w, g.icon_font.get(), "C", ButtonKind::ToolbarIcon, 88, 84, 32, 32, 12);
  SetPropW(icon_hot, HOVER_PROPERTY, reinterpret_cast<HANDLE>(1));
  button(w, f, "John 3:16", ButtonKind::Chip, 136, 88, 96, 24, 13);
  HWND chip_hot = button(w, f, "+ Context", ButtonKind::Chip, 240, 88, 96, 24, 14);
  SetPropW(chip_hot, HOVER_PROPERTY, reinterpret_cast<HANDLE>(1));
  button(w, f, "Reading: \xE2\x80\x94", ButtonKind::ToggleChip, 344, 88, 120, 24, 15);
  HWND toggled = button(w, f, "Reading: John 3", ButtonKind::ToggleChip, 472, 88, 140, 24, 16);
  set_button_checked(toggled, true);

  button(w, f, "Show verse numbers", ButtonKind::CheckBox, 16, 128, 170, 24, 20);
  HWND checked = button(w, f, "Red letters", ButtonKind::CheckBox, 190, 128, 120, 24, 21);
  set_button_checked(checked, true);
  HWND check_disabled = button(w, f, "Locked", ButtonKind::CheckBox, 314, 128, 90, 24, 22);
  set_button_checked(check_disabled, true);
  EnableWindow(check_disabled, FALSE);
  button(w, f, "Light", ButtonKind::Radio, 420, 128, 70, 24, 23);
  HWND radio_on = button(w, f, "Dark", ButtonKind::Radio, 494, 128, 70, 24, 24);
  set_button_checked(radio_on, true);
  button(w, f, "System", ButtonKind::Radio, 568, 128, 80, 24, 25);

  HWND view = create_segmented_control(w, 900, {"Read", "Studies", "Search"});
  set_control_font(view, f);
  set_segmented_label(view, "View");
  move_window(view, px(16), px(170), segmented_preferred_width(view), px(36));
  // Index 1 is Studies. The mouse message sent next points 4 pixels inside its top left corner,
  // leaving the real cursor alone.
  RECT studies = segment_layout(view).segments[1];
  SendMessageW(view, WM_MOUSEMOVE, 0, MAKELPARAM(studies.left + 4, studies.top + 4));

  HWND inspector = create_segmented_control(w, 901, {"Ask AI", "Note"});
  set_control_font(inspector, f);
  set_segmented_label(inspector, "Inspector");
  // The index counts from zero, so 1 selects Note.
  SendMessageW(inspector, TCM_SETCURSEL, 1, 0);
  move_window(inspector, px(300), px(170), segmented_preferred_width(inspector), px(36));

  HWND edit = create_child_window(WS_EX_CLIENTEDGE, "EDIT", "",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, w, 30);
  set_control_font(edit, f);
  set_cue_banner(edit, "Search verses");
  // An edit shows its cue only while empty, so this text is what appears in the picture.
  set_window_text(edit, "love one another");
  place_framed_edit(edit, px(480), px(172), px(260), px(32));

  // Runs once the last child has been created, so the whole set of controls is there to be themed.
  apply_theme_to_window(w);
  // The focus cue shows as after keyboard use.
  SetFocus(focused);
  SendMessageW(w, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  SetFocus(focused);
  // Paints only this window at once; the children get their paint messages when main pumps.
  UpdateWindow(w);
  return g;
}

// Copies what is on the window now, so the caller must pump first. Returns rows from the top down
// at 4 bytes a pixel: 760 by 250 gives 760,000 bytes.
std::vector<unsigned char> capture(HWND window) {
  WindowDc dc(window);
  UniqueMemoryDc memory(CreateCompatibleDC(dc.get()));
  // Made from the window's context, because a new memory context holds a monochrome bitmap and
  // would yield one without colour.
  UniqueBitmap bitmap(CreateCompatibleBitmap(dc.get(), WIDTH, HEIGHT));
  {
    // The inner block ends this selection before GetDIBits, which requires a bitmap not selected
    // into any context.
    SelectGuard select(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, WIDTH, HEIGHT, dc.get(), 0, 0, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = WIDTH;
  info.bmiHeader.biHeight = -HEIGHT;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<size_t>(WIDTH) * HEIGHT * 4);
  GetDIBits(memory.get(), bitmap.get(), 0, HEIGHT, bgra.data(), &info, DIB_RGB_COLORS);
  return bgra;
}

}  // namespace

using corvanel::tools::write_png;

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "kit-gallery.png";
  // As the program does, so a prefix with a higher LogPixels shows the scaled kit.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ComScope com;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The name must match the one build passes to CreateWindowExW, which fails for an unregistered
  // class.
  register_window_class("CorvanelKitGallery", gallery_proc, false, nullptr);

  {
    WindowDc screen(nullptr);
    // Read before the two px calls that depend on it. At 144 DPI the size becomes 1140 by 375.
    DPI = GetDeviceCaps(screen.get(), LOGPIXELSX);
    WIDTH = px(WIDTH);
    HEIGHT = px(HEIGHT);
  }
  std::vector<unsigned char> picture;
  for (bool dark : {false, true}) {
    // Destroyed at the end of each pass, so the light window is gone before the dark one opens in
    // the same place.
    Gallery gallery = build(dark, 0);
    pump(400);
    auto part = capture(gallery.window.get());
    // Both parts have equal width and top-down rows, so appending puts dark directly below light,
    // and the PNG is twice HEIGHT.
    picture.insert(picture.end(), part.begin(), part.end());
  }
  if (!write_png(out, picture, WIDTH, HEIGHT * 2)) {
    std::fprintf(stderr, "kit_gallery: cannot write %s\n", out);
    return 1;
  }
  std::printf("kit_gallery: wrote %s\n", out);
  return 0;
}
