// The stand-in WebView2 runtime: a DLL laid out where the loader looks for an installed runtime,
// whose far side is bridge.mjs, a node program driving headless chromium. The DLL keeps the
// COM objects and the windows; the bridge keeps the pages. They talk over one loopback TCP
// connection in JSON lines: the DLL sends {"op": ...}, the bridge sends {"ev": ...}.
//
// Threads: the UI thread (the one that created the environment) owns every COM object, every
// view and every window, and is the only one that calls the host's handlers. The link's reader
// thread parses the bridge's lines, decodes screencast frames into the views' surfaces and hands
// everything else to the UI thread through its dispatch window (post_to_ui).
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview2/com.h"
#include "platform/webview2/webview2_api.h"

namespace standin {

using namespace corvanel::webview2;
using Json = nlohmann::json;

// ---- The link to the bridge (standin_link.cpp) ----------------------------------------------

// Connects to the bridge named by CORVANEL_STANDIN_BRIDGE ("PORT:TOKEN": its port on 127.0.0.1
// and the token that proves the connection is the program's), sends `hello` with the token and
// starts the reader thread. S_OK when connected (or already); 0x80070002 when the variable is
// unset, so a prefix holding the stand-in without its far side behaves as one without a runtime.
HRESULT link_open(Json hello);
// Any thread; a line to a closed link is dropped.
void link_send(const Json& message);
// Runs fn on the UI thread's message loop, in the order posted. Any thread.
void post_to_ui(std::function<void()> fn);
// Called on the UI thread for each bridge event that is not a frame.
void on_bridge_event(const Json& event);
// Called on the UI thread once when the bridge goes away.
void on_link_lost();

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);
LPWSTR co_string(std::string_view text);

// ---- A view's surface: the child window showing the page (standin_surface.cpp) ------------

// The last frame of a page, shared by the reader thread (which decodes frames into it) and the
// UI thread (which paints it).
struct Surface {
  std::mutex lock;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // top-down BGRA
  COLORREF background = RGB(255, 255, 255);
  HWND window = nullptr;  // set and cleared on the UI thread
};

// Registers the surface for frames of this view. Any thread may look it up.
void register_surface(int view, std::shared_ptr<Surface> surface);
void forget_surface(int view);
// On the reader thread: decodes an encoded frame (JPEG or PNG) into the view's surface.
void take_frame(int view, std::string_view encoded);
// Creates the child window of `parent` that paints the surface and forwards input.
HWND create_surface_window(HWND parent, int view);
// Keys pressed in a surface go to the host's accelerator handler first (standin_objects.cpp);
// true when the host handled the key, so the page never sees it.
bool offer_accelerator(int view, KeyEventKind kind, UINT key, LPARAM lparam);
// The top-level window of the views as BGRA pixels with the views' rectangles in it.
Json capture_main_window();
// Input a test sends through the window (so it takes the same path as a user's).
void inject_input(const Json& event);

}  // namespace standin
