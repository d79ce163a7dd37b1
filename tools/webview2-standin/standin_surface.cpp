// The window a view shows its page in: it paints the latest screencast frame with GDI and sends
// mouse and keyboard input to the page, keys first offered to the host as accelerators. Also the
// screen capture of the main window for the test driver.
#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>
#include <windowsx.h>
#include <commctrl.h>

#include <map>

#include "standin.h"

namespace standin {
namespace {

// The program knows the runtime's windows by a class name beginning "Chrome", as a real
// runtime's windows are named: their keys then skip its own accelerator translation and reach
// the AcceleratorKeyPressed event, as they would on Windows.
constexpr wchar_t SURFACE_CLASS[] = L"Chrome_CorvanelStandinView";

std::mutex SURFACES_LOCK;
std::map<int, std::shared_ptr<Surface>> SURFACES;

std::shared_ptr<Surface> surface_of(int view) {
  std::lock_guard guard(SURFACES_LOCK);
  auto it = SURFACES.find(view);
  return it == SURFACES.end() ? nullptr : it->second;
}

int view_of(HWND window) {
  return static_cast<int>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

int modifiers() {
  int m = 0;
  if (GetKeyState(VK_MENU) & 0x8000) m |= 1;
  if (GetKeyState(VK_CONTROL) & 0x8000) m |= 2;
  if (GetKeyState(VK_SHIFT) & 0x8000) m |= 8;
  return m;
}

void send_input(int view, Json fields) {
  fields["op"] = "input";
  fields["view"] = view;
  fields["modifiers"] = modifiers();
  link_send(fields);
}

void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  if (auto surface = surface_of(view_of(window))) {
    std::lock_guard guard(surface->lock);
    int w = std::min<int>(surface->width, client.right);
    int h = std::min<int>(surface->height, client.bottom);
    if (w > 0 && h > 0) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = surface->width;
      info.bmiHeader.biHeight = -surface->height;  // top-down
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(surface->height), 0, 0,
                        0, static_cast<UINT>(surface->height), surface->pixels.data(), &info,
                        DIB_RGB_COLORS);
    }
    // Where no frame reaches yet (a fresh control, or just grown), the background colour.
    HBRUSH brush = CreateSolidBrush(surface->background);
    RECT right{w > 0 ? w : 0, 0, client.right, client.bottom};
    RECT below{0, h > 0 ? h : 0, w > 0 ? w : 0, client.bottom};
    FillRect(dc, &right, brush);
    FillRect(dc, &below, brush);
    DeleteObject(brush);
  }
  EndPaint(window, &ps);
}

const char* button_name(UINT message) {
  switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return "right";
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return "middle";
    default:
      return "left";
  }
}

LRESULT CALLBACK surface_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int view = view_of(window);
  switch (message) {
    case WM_PAINT:
      paint(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetFocus(window);
      SetCapture(window);
      send_input(view, {{"type", "mouse"},
                        {"action", "down"},
                        {"button", button_name(message)},
                        {"x", GET_X_LPARAM(lparam)},
                        {"y", GET_Y_LPARAM(lparam)}});
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      ReleaseCapture();
      send_input(view, {{"type", "mouse"},
                        {"action", "up"},
                        {"button", button_name(message)},
                        {"x", GET_X_LPARAM(lparam)},
                        {"y", GET_Y_LPARAM(lparam)}});
      return 0;
    case WM_MOUSEMOVE:
      // The bridge keeps only the latest move while one is on its way.
      send_input(view, {{"type", "mouse"},
                        {"action", "move"},
                        {"button", (wparam & MK_LBUTTON) ? "left" : "none"},
                        {"x", GET_X_LPARAM(lparam)},
                        {"y", GET_Y_LPARAM(lparam)}});
      return 0;
    case WM_MOUSEWHEEL: {
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(window, &at);
      // One notch (120) scrolls 100 pixels, as chromium does on Windows.
      send_input(view, {{"type", "wheel"},
                        {"x", at.x},
                        {"y", at.y},
                        {"dy", -GET_WHEEL_DELTA_WPARAM(wparam) * 100 / WHEEL_DELTA}});
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
      KeyEventKind kind = down ? (system ? KEY_EVENT_SYSTEM_KEY_DOWN : KEY_EVENT_KEY_DOWN)
                               : (system ? KEY_EVENT_SYSTEM_KEY_UP : KEY_EVENT_KEY_UP);
      if (offer_accelerator(view, kind, static_cast<UINT>(wparam), lparam)) return 0;
      send_input(
          view,
          {{"type", "key"}, {"action", down ? "down" : "up"}, {"vk", static_cast<int>(wparam)}});
      return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      wchar_t c = static_cast<wchar_t>(wparam);
      // Enter's carriage return is the page's keypress; other control characters are keys only.
      if ((c >= 0x20 && c != 0x7F) || c == L'\r') {
        send_input(view,
                   {{"type", "key"}, {"action", "char"}, {"text", utf8(std::wstring_view(&c, 1))}});
      }
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

ComPtr<IWICImagingFactory> image_factory() {
  // One per reader thread: the only thread that decodes.
  thread_local ComPtr<IWICImagingFactory> factory = [] {
    ComPtr<IWICImagingFactory> f;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(f.put()));
    return f;
  }();
  return factory;
}

}  // namespace

void register_surface(int view, std::shared_ptr<Surface> surface) {
  std::lock_guard guard(SURFACES_LOCK);
  SURFACES[view] = std::move(surface);
}

void forget_surface(int view) {
  std::lock_guard guard(SURFACES_LOCK);
  SURFACES.erase(view);
}

HWND create_surface_window(HWND parent, int view) {
  static bool registered = [] {
    WNDCLASSW cls{};
    cls.lpfnWndProc = surface_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    cls.lpszClassName = SURFACE_CLASS;
    return RegisterClassW(&cls) != 0;
  }();
  (void)registered;
  // Hidden and empty until the host sets bounds and visibility, as a real control starts.
  HWND window = CreateWindowExW(0, SURFACE_CLASS, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, view);
  return window;
}

void take_frame(int view, std::string_view encoded) {
  auto surface = surface_of(view);
  auto factory = image_factory();
  if (!surface || !factory) return;
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(encoded.data()), static_cast<UINT>(encoded.size())));
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> pixels;
  if (!stream ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), pixels.put()))) {
    return;
  }
  UINT w = 0, h = 0;
  if (FAILED(pixels->GetSize(&w, &h)) || w == 0 || h == 0 || w > 8192 || h > 8192) return;
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(w) * h);
  if (FAILED(
          pixels->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(buffer.data())))) {
    return;
  }
  HWND window;
  {
    std::lock_guard guard(surface->lock);
    surface->width = static_cast<int>(w);
    surface->height = static_cast<int>(h);
    surface->pixels = std::move(buffer);
    window = surface->window;
  }
  if (window) InvalidateRect(window, nullptr, FALSE);
}

Json capture_main_window() {
  Json out{{"views", Json::array()}};
  HWND top = nullptr;
  std::vector<std::pair<int, HWND>> windows;
  {
    std::lock_guard guard(SURFACES_LOCK);
    for (auto& [id, surface] : SURFACES) {
      if (surface->window) windows.emplace_back(id, surface->window);
    }
  }
  for (auto& [id, window] : windows) {
    if (!top) top = GetAncestor(window, GA_ROOT);
  }
  if (!top) return out;
  // Paint what is pending first, so the picture is what the window shows now.
  RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT frame;
  GetWindowRect(top, &frame);
  int w = frame.right - frame.left, h = frame.bottom - frame.top;
  if (w <= 0 || h <= 0) return out;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, frame.left, frame.top, SRCCOPY);
  GdiFlush();
  out["width"] = w;
  out["height"] = h;
  out["bgra"] = base64_encode(
      std::string_view(static_cast<const char*>(bits), static_cast<std::size_t>(w) * h * 4));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (auto& [id, window] : windows) {
    RECT r;
    GetWindowRect(window, &r);
    out["views"].push_back({{"view", id},
                            {"visible", IsWindowVisible(window) != FALSE},
                            {"x", r.left - frame.left},
                            {"y", r.top - frame.top},
                            {"width", r.right - r.left},
                            {"height", r.bottom - r.top}});
  }
  return out;
}

void inject_input(const Json& event) {
  auto surface = surface_of(event.value("view", 0));
  HWND window = surface ? surface->window : nullptr;
  if (!window) return;
  const std::string kind = event.value("kind", "");
  // Controls are looked up in the page's top window, or with "dialog" in the window most recently
  // active above it (a modal dialog it owns), as a user's click would find them.
  HWND top = GetAncestor(window, GA_ROOT);
  if (event.value("dialog", false)) top = GetLastActivePopup(top);
  if (kind == "click") {
    LPARAM at = MAKELPARAM(event.value("x", 0), event.value("y", 0));
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window, WM_LBUTTONUP, 0, at);
  } else if (kind == "wheel") {
    POINT at{event.value("x", 0), event.value("y", 0)};
    ClientToScreen(window, &at);  // the wheel message carries screen coordinates
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, event.value("delta", -WHEEL_DELTA)),
                 MAKELPARAM(at.x, at.y));
  } else if (kind == "key") {
    // The modifiers go into this thread's key state, which is what the host reads.
    BYTE saved[256], state[256];
    GetKeyboardState(saved);
    std::copy(saved, saved + 256, state);
    state[VK_CONTROL] = event.value("ctrl", false) ? 0x80 : 0;
    state[VK_SHIFT] = event.value("shift", false) ? 0x80 : 0;
    state[VK_MENU] = event.value("alt", false) ? 0x80 : 0;
    SetKeyboardState(state);
    UINT vk = event.value("vk", 0);
    bool alt = event.value("alt", false);
    SendMessageW(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1);
    std::string text = event.value("text", "");
    if (!text.empty()) SendMessageW(window, WM_CHAR, wide(text)[0], 1);
    SendMessageW(window, alt ? WM_SYSKEYUP : WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
    SetKeyboardState(saved);
  } else if (kind == "button") {
    // A push button of the page's top window, by its control id; a disabled one takes no click,
    // as under a user's mouse.
    HWND button = GetDlgItem(top, event.value("id", 0));
    if (button && IsWindowEnabled(button)) SendMessageW(button, BM_CLICK, 0, 0);
  } else if (kind == "command") {
    // A menu or accelerator command, queued as a menu pick is, so a dialog it opens runs its loop
    // outside this call.
    PostMessageW(top, WM_COMMAND, MAKEWPARAM(event.value("id", 0), 0), 0);
  } else if (kind == "type") {
    // Typing into a control of the page's top window, by control id: the focus goes there, each
    // character arrives as WM_CHAR, and Enter is posted so that it passes the program's message
    // loop (dialog keys, accelerators) as a key press does.
    HWND control = GetDlgItem(top, event.value("id", 0));
    if (!control) return;
    SetFocus(control);
    for (wchar_t c : wide(event.value("text", ""))) SendMessageW(control, WM_CHAR, c, 1);
    if (event.value("enter", false)) {
      PostMessageW(control, WM_KEYDOWN, VK_RETURN, 1);
      PostMessageW(control, WM_KEYUP, VK_RETURN, 1 | (1u << 30) | (1u << 31));
    }
  } else if (kind == "drop") {
    // Files dropped on the page's top window, as the shell hands them over: a DROPFILES block
    // with the wide paths, each ended, then one more end. The window frees it.
    std::wstring names;
    for (const auto& path : event.value("paths", Json::array())) {
      names += wide(path.get<std::string>());
      names.push_back(L'\0');
    }
    names.push_back(L'\0');
    HGLOBAL drop = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    if (!drop) return;
    auto* header = static_cast<DROPFILES*>(GlobalLock(drop));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(header + 1));
    GlobalUnlock(drop);
    if (!PostMessageW(GetAncestor(window, GA_ROOT), WM_DROPFILES, reinterpret_cast<WPARAM>(drop),
                      0)) {
      GlobalFree(drop);
    }
  } else if (kind == "clickControl") {
    // A left click on a control of the page's top window, by control id: on a list view's row
    // when a row is given, else at a point given as fractions of the control's client area. The
    // release is queued before the press, so a control that watches the press for a drag finds
    // it at once, as it would under a quick click.
    HWND control = GetDlgItem(top, event.value("id", 0));
    if (!control) return;
    RECT area{};
    GetClientRect(control, &area);
    POINT at{static_cast<LONG>(area.right * event.value("fx", 0.5)),
             static_cast<LONG>(area.bottom * event.value("fy", 0.5))};
    if (event.contains("row")) {
      RECT item{};
      item.left = LVIR_LABEL;
      SendMessageW(control, LVM_GETITEMRECT, static_cast<WPARAM>(event.value("row", 0)),
                   reinterpret_cast<LPARAM>(&item));
      at = POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    }
    LPARAM where = MAKELPARAM(at.x, at.y);
    PostMessageW(control, WM_LBUTTONUP, 0, where);
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, where);
  } else if (kind == "settingChange") {
    // What Windows sends the top windows when a system setting changes (e.g. the light/dark
    // switch: "ImmersiveColorSet").
    std::wstring area = wide(event.value("area", ""));
    SendMessageW(GetAncestor(window, GA_ROOT), WM_SETTINGCHANGE, 0,
                 reinterpret_cast<LPARAM>(area.c_str()));
  }
}

}  // namespace standin
