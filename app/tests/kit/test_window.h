// A hidden top-level window for kit tests. Its procedure does what a real owner does (syncs
// check states on BN_CLICKED, paints owner-drawn buttons) and records what children tell it.
#pragma once

#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <vector>

#include "kit/buttons.h"
#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"

namespace corvanel::win::test {

struct Notification {
  UINT_PTR id;
  UINT code;
  LRESULT selection_seen;  // TCM_GETCURSEL of the sender while the parent handles it
};

struct Command {
  int id;
  UINT code;
  LRESULT check_seen;  // BM_GETCHECK of the sender while the parent handles it
};

class TestWindow {
 public:
  TestWindow() {
    static bool registered = false;
    if (!registered) {
      registered = register_window_class("CorvanelKitTest", proc, false, nullptr) != 0;
    }
    window_.reset(CreateWindowExW(0, L"CorvanelKitTest", L"kit test", WS_OVERLAPPEDWINDOW, 0, 0,
                                  400, 300, nullptr, nullptr, module_handle(), nullptr));
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  HWND get() const { return window_.get(); }

  HWND child(const char* class_name, const char* text, DWORD style, int id) {
    HWND control =
        create_child_window(0, class_name, text, WS_CHILD | WS_VISIBLE | style, get(), id);
    move_window(control, 10, 10, 120, 24);
    return control;
  }

  std::vector<Notification> notifications;
  std::vector<Command> commands;

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_COMMAND:
        if (self && lparam) {
          auto control = reinterpret_cast<HWND>(lparam);
          sync_button_check_on_click(control, HIWORD(wparam));
          self->commands.push_back(
              {LOWORD(wparam), HIWORD(wparam), SendMessageW(control, BM_GETCHECK, 0, 0)});
        }
        return 0;
      case WM_NOTIFY:
        if (self) {
          const auto* header = reinterpret_cast<const NMHDR*>(lparam);
          self->notifications.push_back(
              {header->idFrom, header->code, SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)});
        }
        return 0;
      case WM_DRAWITEM:
        if (draw_owner_drawn_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) return TRUE;
        break;
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORLISTBOX:
        if (HBRUSH brush =
                ctl_color(message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam))) {
          return reinterpret_cast<LRESULT>(brush);
        }
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  UniqueWindow window_;
};

// A memory DC with a bitmap, for reading back what a painter drew.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    WindowDc screen(nullptr);
    dc_.reset(CreateCompatibleDC(screen.get()));
    bitmap_.reset(CreateCompatibleBitmap(screen.get(), width, height));
    previous_ = SelectObject(dc_.get(), bitmap_.get());
    RECT all{0, 0, width, height};
    UniqueBrush magenta(CreateSolidBrush(RGB(255, 0, 255)));
    FillRect(dc_.get(), &all, magenta.get());
  }
  ~Canvas() { SelectObject(dc_.get(), previous_); }
  HDC dc() const { return dc_.get(); }
  COLORREF pixel(int x, int y) const { return GetPixel(dc_.get(), x, y); }
  // Whether the top edge at column x shows the colour. GDI+ puts a one-pixel border on the
  // outermost row; Wine's GDI+ puts it one row further in, so both rows count.
  bool edge_has(int x, COLORREF colour, int top = 0) const {
    return pixel(x, top) == colour || pixel(x, top + 1) == colour;
  }

 private:
  int width_, height_;
  UniqueMemoryDc dc_;
  UniqueBitmap bitmap_;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace corvanel::win::test
