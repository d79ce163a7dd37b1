// The connection to the bridge: one socket per process, a reader thread, and the UI thread's
// dispatch window that runs what the reader thread hands over.
#include <ws2tcpip.h>

#include <array>
#include <atomic>
#include <deque>
#include <thread>

#include "standin.h"

namespace standin {
namespace {

// Carries JSON lines between this process and the bridge over one socket. link_open connects,
// creates the dispatch window, sends the hello line and starts the reader thread, in that order.
// The reader cuts the byte stream into lines; frames are decoded on the spot, and every other
// event is queued and run by the window's thread. That window belongs to the thread that called
// link_open, so the first call must come from the UI thread. The text and base64 helpers below
// keep no state between calls.
constexpr UINT WM_STANDIN_DISPATCH = WM_APP + 0x5A;

struct Link {
  std::mutex write_lock;  // one writer at a time; never held with queue_lock
  SOCKET socket = INVALID_SOCKET;
  std::atomic<bool> open{false};
  HWND dispatch = nullptr;
  std::mutex queue_lock;
  std::deque<std::function<void()>> queue;
};

// Leaked on purpose: the detached reader thread may still use the link while the process shuts
// down, so no destructor may run under it.
Link& link() {
  static Link* the_link = new Link();  // lives as long as the process: the module is never unloaded
  return *the_link;
}

// Drains the whole queue for one message, so later messages may find it empty and simply return.
// Each function is taken off the queue and the lock released before it runs; it can therefore call
// post_to_ui, or run a nested message loop, without deadlock or being run twice.
LRESULT CALLBACK dispatch_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_STANDIN_DISPATCH) return DefWindowProcW(window, message, wparam, lparam);
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard guard(link().queue_lock);
      if (link().queue.empty()) break;
      fn = std::move(link().queue.front());
      link().queue.pop_front();
    }
    fn();
  }
  return 0;
}

HWND create_dispatch_window() {
  WNDCLASSW cls{};
  cls.lpfnWndProc = dispatch_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"CorvanelStandinDispatch";
  RegisterClassW(&cls);
  return CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         cls.hInstance, nullptr);
}

// Parsing without exceptions turns malformed text into a discarded value, which is not an object,
// so a bad line is dropped here.
void handle_line(std::string_view line) {
  Json event = Json::parse(line, nullptr, false);
  if (!event.is_object() || !event.contains("ev")) return;
  const std::string& kind = event["ev"].get_ref<const std::string&>();
  // Frames skip the UI queue, so one can take effect before events that arrived ahead of it. The
  // name is a reference into the event and must not be read after the move below.
  if (kind == "frame") {
    // Decoded here so the UI thread only copies pixels to the screen.
    take_frame(event.value("view", 0), base64_decode(event.value("data", "")));
    return;
  }
  post_to_ui([event = std::move(event)] { on_bridge_event(event); });
}

void read_lines() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // the frame decoder
  std::string buffer;
  char chunk[65536];
  for (;;) {
    int got = recv(link().socket, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    // A chunk may hold several lines or part of one. With "abc\nde" in the buffer, "abc" is
    // handled, start becomes 4, and "de" stays for the next recv to complete.
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      handle_line(std::string_view(buffer).substr(start, end - start));
    }
    buffer.erase(0, start);
  }
  // Cleared before the loss is posted, so whatever on_link_lost sends is dropped instead of
  // written to a dead socket.
  link().open = false;
  post_to_ui([] { on_link_lost(); });
}

}  // namespace

HRESULT link_open(Json hello) {
  Link& l = link();
  if (l.open) return S_OK;
  char value[128] = {};
  DWORD n = GetEnvironmentVariableA("CORVANEL_STANDIN_BRIDGE", value, sizeof value);
  // When the buffer is too small the call returns the size it needs, so a value of 128 characters
  // or more is treated like an unset one.
  if (n == 0 || n >= sizeof value) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::string_view text(value, n);
  // Splits at the first colon: "5123:ab:c" gives port 5123 and token "ab:c".
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  int port = std::atoi(std::string(text.substr(0, colon)).c_str());
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return E_FAIL;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return HRESULT_FROM_WIN32(WSAGetLastError());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    HRESULT hr = HRESULT_FROM_WIN32(WSAGetLastError());
    closesocket(s);
    return hr;
  }
  BOOL no_delay = TRUE;  // every line is a whole message; a script's round trip must not wait
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
             sizeof no_delay);
  // The socket and the window must be in place before open is set and before the reader starts,
  // since both senders and the reader use them without a lock.
  l.socket = s;
  l.dispatch = create_dispatch_window();
  l.open = true;
  // The bridge drops a connection whose first line is not a hello with its token.
  hello["op"] = "hello";
  hello["token"] = std::string(text.substr(colon + 1));
  link_send(hello);
  std::thread(read_lines).detach();
  return S_OK;
}

void link_send(const Json& message) {
  Link& l = link();
  if (!l.open) return;
  // Dumping escapes newlines inside strings, so the one added here is the only one in the line.
  // Invalid UTF-8 is replaced, where the default would throw.
  std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // Held for the whole loop: send may take only part of the data, and another thread's line must
  // not land in the middle.
  std::lock_guard guard(l.write_lock);
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    int sent = send(l.socket, data, static_cast<int>(std::min<std::size_t>(left, 1 << 20)), 0);
    if (sent <= 0) return;
    data += sent;
    left -= static_cast<std::size_t>(sent);
  }
}

void post_to_ui(std::function<void()> fn) {
  Link& l = link();
  {
    std::lock_guard guard(l.queue_lock);
    l.queue.push_back(std::move(fn));
  }
  PostMessageW(l.dispatch, WM_STANDIN_DISPATCH, 0, 0);
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // The first call only measures. With an explicit length the count has no terminator, and a
  // length of zero is an error, hence the early return for empty text.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Returns memory the receiver frees with CoTaskMemFree, or null when the allocation fails.
LPWSTR co_string(std::string_view text) {
  std::wstring w = wide(text);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(w.c_str(), w.c_str() + w.size() + 1, out);
  return out;
}

namespace {
constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(BASE64[(v >> shift) & 63]);
  }
  // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(BASE64[(v >> 18) & 63]);
    out.push_back(BASE64[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? BASE64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  static const auto table = [] {
    std::array<int, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(BASE64[i])] = i;
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t v = 0;
  int bits = 0;
  for (char c : text) {
    int d = table[static_cast<unsigned char>(c)];
    if (d < 0) continue;
    v = (v << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    // At most 12 bits are pending here. For "TWE=", W makes 12 and yields a byte, E makes 10 and
    // yields another, and the last 2 bits are padding that is dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace standin
