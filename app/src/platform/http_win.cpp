/*
 * Runs blocking HTTP exchanges over WinHTTP for a streaming client and a size-limited downloader.
 * Both fill an HttpRequest and call winhttp_send, which opens a session of its own for that
 * exchange; winhttp_execute then connects, sends, reads the head and passes the body to a sink
 * chunk by chunk. Failures travel as plain text and become a CoreError at the end, with the cancel
 * text recognised there. The calls block, so the calling thread waits until the exchange ends.
 */
#include "platform/http_win.h"

#include <fmt/format.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "platform/windows_version.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

// Doubles as a marker: exchange_error compares the failure text with it to tell a cancel from an
// error, so no other failure may use this exact text.
constexpr std::string_view CANCELLED_TEXT = "Cancelled";
constexpr DWORD FETCHER_RECEIVE_TIMEOUT_MS = 60000;
// Model answers stream for minutes.
constexpr DWORD CLIENT_RECEIVE_TIMEOUT_MS = 300000;
constexpr DWORD READ_CHUNK = 65536;

struct InternetCloser {
  // A failing close leaves nothing to do.
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

struct HttpRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  DWORD receive_timeout_ms = FETCHER_RECEIVE_TIMEOUT_MS;
};

// A status of 0 means that none could be read. content_length stays empty when the header is
// missing or is not a plain number.
struct ResponseHead {
  std::uint16_t status = 0;
  std::optional<std::uint64_t> content_length;
  // Set when WinHTTP decoded a compressed body: its length is then not the Content-Length.
  bool encoded = false;
};

// Takes each chunk; a returned text ends the exchange with that failure.
using ChunkSink = std::function<std::optional<std::string>(const ResponseHead&, std::string_view)>;
using Exchange = std::expected<std::uint16_t, std::string>;

// WinHTTP's own codes (12xxx) have their texts in winhttp.dll, not in the system's table.
std::string error_code_text(DWORD code) {
  // GetModuleHandleW adds no reference, so there is nothing to release. Without the module only
  // the system's table is searched.
  HMODULE winhttp = code >= 12000 && code < 13000 ? GetModuleHandleW(L"winhttp.dll") : nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS | (winhttp ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call takes the address of the pointer and allocates
  // the text itself, which is why LocalFree follows.
  DWORD length =
      FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) text = utf8::from_wide(std::wstring_view(buffer, length));
  if (buffer) LocalFree(buffer);
  // System messages end in a line break, which would split the composed error text. A code without
  // a text, say 12999, reads as "error 12999".
  text = std::string(unicode::trim_white_space(text));
  return text.empty() ? fmt::format("error {}", code) : text;
}

std::string last_error_text(std::string_view context, DWORD code) {
  return fmt::format("{}: {}", context, error_code_text(code));
}

// Must run before any handle is closed or any other call made: both reset the last error.
std::string last_error_text(std::string_view context) {
  return last_error_text(context, GetLastError());
}

struct CrackedUrl {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;  // path, query and fragment
};

std::optional<CrackedUrl> crack_url(const std::string& url) {
  std::wstring wide = utf8::to_wide(url);
  // Code that takes the text through c_str() would stop at an embedded NUL and see a shorter URL
  // than the caller gave.
  if (wide.find(L'\0') != std::wstring::npos) return std::nullopt;
  // A part that does not fit its buffer makes WinHttpCrackUrl fail, so an overlong URL is turned
  // down instead of being cut.
  std::array<wchar_t, 256> host{};
  std::array<wchar_t, 4096> path{};
  std::array<wchar_t, 4096> extra{};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host.data();
  // The lengths count characters, not bytes. They go in as capacities and come back as the lengths
  // of the copied parts.
  parts.dwHostNameLength = static_cast<DWORD>(host.size());
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = static_cast<DWORD>(path.size());
  parts.lpszExtraInfo = extra.data();
  parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return std::nullopt;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::nullopt;
  }
  if (parts.dwHostNameLength == 0) return std::nullopt;
  CrackedUrl cracked;
  cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  cracked.host.assign(host.data(), parts.dwHostNameLength);
  cracked.port = parts.nPort;
  cracked.object.assign(path.data(), parts.dwUrlPathLength);
  cracked.object.append(extra.data(), parts.dwExtraInfoLength);
  // A request target must start with a slash: an empty path with the query "?q=1" becomes "/?q=1".
  if (cracked.object.empty() || cracked.object.front() != L'/') cracked.object.insert(0, L"/");
  return cracked;
}

ResponseHead query_response_head(HINTERNET request) {
  ResponseHead head;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    // Clamped before narrowing: a plain cast would turn 65736 into 200 and make it look like a
    // success.
    head.status = static_cast<std::uint16_t>(std::min<DWORD>(status, 65535));
  }
  // As text: the 32-bit number form would wrap above 4 GB.
  std::array<wchar_t, 32> length{};
  // Sizes here are in bytes, and one character is held back for the terminator: 64 bytes of buffer
  // are offered as 62. The size returned leaves the terminator out, so dividing by sizeof(wchar_t)
  // gives the text length.
  size = static_cast<DWORD>(sizeof(length) - sizeof(wchar_t));
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                          length.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    std::wstring_view text(length.data(), size / sizeof(wchar_t));
    std::uint64_t value = 0;
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, while twenty could
    // overflow. For longer or non-digit text the loop still runs, but its value is thrown away.
    bool digits = !text.empty() && text.size() <= 19;
    for (wchar_t c : text) {
      if (c < L'0' || c > L'9') digits = false;
      value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (digits) head.content_length = value;
  }
  std::array<wchar_t, 64> encoding{};
  size = static_cast<DWORD>(sizeof(encoding) - sizeof(wchar_t));
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                          encoding.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    std::wstring_view text(encoding.data(), size / sizeof(wchar_t));
    head.encoded = !text.empty() && text != L"identity";
  } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // The header is there but too long for the buffer, so it cannot be "identity".
    head.encoded = true;
  }
  return head;
}

// Statuses whose answer never has a body, whatever Content-Length says.
bool has_no_body(std::uint16_t status) {
  // Keeps such answers out of the length check: a 304 may state a Content-Length of 5000 and send
  // nothing, which would otherwise read as an interrupted download. An unread status of 0 falls in
  // here too.
  return status < 200 || status == 204 || status == 304;
}

// One exchange on an open session; closes the session on every way out.
Exchange winhttp_execute(InternetHandle session, const HttpRequest& request, const ChunkSink& sink,
                         const std::atomic<bool>& cancel) {
  // Failures here only leave WinHTTP's own defaults in place.
  WinHttpSetTimeouts(session.get(), 15000, 15000, 30000,
                     static_cast<int>(request.receive_timeout_ms));
  // WinHTTP unpacks gzip and deflate itself, so sinks receive decoded bytes and the size limit
  // applies to the decoded size.
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP | WINHTTP_DECOMPRESSION_FLAG_DEFLATE;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression,
                   sizeof(decompression));

  auto url = crack_url(request.url);
  if (!url) return std::unexpected(fmt::format("Invalid URL: {}", request.url));
  std::string host = utf8::from_wide(url->host);

  InternetHandle connection(WinHttpConnect(session.get(), url->host.c_str(), url->port, 0));
  if (!connection) {
    // Saved first because building the message makes other calls, which could overwrite the last
    // error before it is read.
    DWORD code = GetLastError();
    return std::unexpected(last_error_text(fmt::format("Could not connect to {}", host), code));
  }

  std::wstring method = utf8::to_wide(request.method);
  // Declared after connection, so it is destroyed first: the request closes, then the connection,
  // then the session parameter.
  InternetHandle handle(WinHttpOpenRequest(
      connection.get(), method.c_str(), url->object.c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES, url->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return std::unexpected(last_error_text("Could not create the request"));

  std::string header_lines;
  for (const auto& [name, value] : request.headers) {
    header_lines += fmt::format("{}: {}\r\n", name, value);
  }
  std::wstring headers = utf8::to_wide(header_lines);
  // WinHTTP takes the length as a DWORD; the cast below would silently shorten a body of 4 GB or
  // more.
  if (request.body && request.body->size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(fmt::format("The request to {} is too large to send", host));
  }
  DWORD body_size = request.body ? static_cast<DWORD>(request.body->size()) : 0;
  // The const_cast only suits the parameter type, as WinHTTP just reads the data. A missing body
  // and an empty one are sent alike, with length 0.
  void* body_data =
      request.body && body_size ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
  if (!WinHttpSendRequest(handle.get(),
                          headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(headers.size()), body_data,
                          body_size, body_size, 0)) {
    DWORD code = GetLastError();
    return std::unexpected(last_error_text(fmt::format("Could not reach {}", host), code));
  }
  if (!WinHttpReceiveResponse(handle.get(), nullptr)) {
    DWORD code = GetLastError();
    return std::unexpected(last_error_text(fmt::format("No response from {}", host), code));
  }

  ResponseHead head = query_response_head(handle.get());
  if (request.method == "HEAD") {
    // A HEAD answer has no body, so the sink is called once with an empty chunk. For other methods
    // an empty body means that the sink is not called at all.
    if (auto stop = sink(head, {})) return std::unexpected(std::move(*stop));
    return head.status;
  }

  auto buffer = std::make_unique<char[]>(READ_CHUNK);
  std::uint64_t received = 0;
  for (;;) {
    // The flag is read only here, between chunks. A cancel during connecting, sending or a slow
    // read takes effect once that call returns, and a HEAD request does not look at it.
    if (cancel.load()) return std::unexpected(std::string(CANCELLED_TEXT));
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle.get(), &available)) {
      return std::unexpected(last_error_text("Download interrupted"));
    }
    if (available == 0) break;
    DWORD read = 0;
    // More may be waiting than the buffer holds: of 100000 bytes available, 65536 are read now and
    // the rest on later passes.
    if (!WinHttpReadData(handle.get(), buffer.get(), std::min(available, READ_CHUNK), &read)) {
      return std::unexpected(last_error_text("Download interrupted"));
    }
    if (read == 0) break;
    received += read;
    if (auto stop = sink(head, std::string_view(buffer.get(), read))) {
      return std::unexpected(std::move(*stop));
    }
  }
  // A connection closed early can look like the end of the body: without this a cut-off file
  // would pass for a whole one.
  if (!head.encoded && !has_no_body(head.status) && head.content_length &&
      received < *head.content_length) {
    // With a Content-Length of 1000 and 600 bytes received, the exchange fails here even though
    // the sink has already been given those 600.
    return std::unexpected(fmt::format("Download interrupted: the server sent {} of {} bytes",
                                       received, *head.content_length));
  }
  return head.status;
}

InternetHandle open_session() {
  std::wstring agent = utf8::to_wide(user_agent());
  // No async flag is passed, so every call on this session blocks until it is done.
  InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  // Systems before Windows 8.1 know only the older access type.
  if (!session) {
    session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  return session;
}

Exchange winhttp_send(const HttpRequest& request, const ChunkSink& sink,
                      const std::atomic<bool>& cancel) {
  InternetHandle session = open_session();
  if (!session) return std::unexpected(last_error_text("Could not start WinHTTP"));
  return winhttp_execute(std::move(session), request, sink, cancel);
}

CoreError exchange_error(std::string text) {
  // Turns the marker text back into a proper cancelled error, so callers need not compare texts.
  if (text == CANCELLED_TEXT) return CoreError::cancelled();
  return CoreError::message(std::move(text));
}

}  // namespace

std::string user_agent_for_build(const std::string& build) {
  // Build "123" gives "Corvanel/1.1.2 (Windows 10.0.123; x64)".
  return fmt::format("Corvanel/1.1.2 (Windows {}; {})", "10.0." + build, "x64");
}

const std::string& user_agent() {
  // Built once, on first use; C++ makes that initialisation safe across threads. An unreadable
  // build number becomes 0.
  static const std::string agent =
      user_agent_for_build(read_windows_version_value("CurrentBuild").value_or("0"));
  return agent;
}

Result<std::uint16_t> WinHttpClient::request(const std::string& method, const std::string& url,
                                             const HttpHeaders& headers,
                                             const std::optional<std::string>& body,
                                             const HttpBodySink& sink,
                                             const std::atomic<bool>& cancel) {
  HttpRequest request{method, url, headers, body, CLIENT_RECEIVE_TIMEOUT_MS};
  auto status = winhttp_send(
      request,
      [&](const ResponseHead& head, std::string_view chunk) -> std::optional<std::string> {
        // The caller's sink returns nothing and so cannot end the exchange; stopping early goes
        // through cancel. It receives the status with each chunk because error answers are
        // delivered too: any HTTP status counts as a result here, not a failure.
        sink(head.status, chunk);
        return std::nullopt;
      },
      cancel);
  if (!status) return fail(exchange_error(std::move(status.error())));
  return *status;
}

Result<std::string> WinHttpFetcher::get(const std::string& url,
                                        const DownloadProgressCallback& progress,
                                        const std::atomic<bool>& cancel) {
  HttpRequest request{"GET", url, {}, std::nullopt, FETCHER_RECEIVE_TIMEOUT_MS};
  std::string body;
  std::uint64_t received = 0;
  const std::string too_large = fmt::format(
      "The download of {} was stopped: it is larger than the limit of {} bytes", url, max_body_);
  auto status = winhttp_send(
      request,
      [&](const ResponseHead& head, std::string_view chunk) -> std::optional<std::string> {
        bool success = head.status >= 200 && head.status <= 299;
        // Refuses at the first chunk when the stated length is already over the limit. An encoded
        // body is left to the running count, since its stated length is that of the compressed
        // data.
        if (success && !head.encoded && head.content_length && *head.content_length > max_body_) {
          return too_large;
        }
        received += chunk.size();
        // An error page is read to its end but never kept.
        if (success) {
          // Checked before appending, so body never grows past max_body_. With a limit of 100 and
          // 60 bytes held, a chunk of 50 makes 110 and stops the download; exactly 100 is
          // accepted.
          if (received > max_body_) return too_large;
          body.append(chunk);
        }
        progress(received, head.content_length);
        return std::nullopt;
      },
      cancel);
  if (!status) return fail(exchange_error(std::move(status.error())));
  // Runs only after the whole error page has been read; a broken connection is reported above
  // instead.
  if (*status < 200 || *status > 299) {
    return fail(
        CoreError::message(fmt::format("The server answered HTTP {} for {}", *status, url)));
  }
  return body;
}

bool WinHttpFetcher::head_ok(const std::string& url) {
  HttpRequest request{"HEAD", url, {}, std::nullopt, FETCHER_RECEIVE_TIMEOUT_MS};
  // HEAD needs no cancelling, but the exchange requires a flag, so it gets one that stays false.
  std::atomic<bool> never{false};
  auto status = winhttp_send(
      request, [](const ResponseHead&, std::string_view) { return std::optional<std::string>(); },
      never);
  // Statuses from 200 to 399 count as reachable, so a redirect that WinHTTP did not follow passes.
  // A failed exchange and an unread status of 0 do not.
  return status && *status >= 200 && *status <= 399;
}

}  // namespace corvanel
