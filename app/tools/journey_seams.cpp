// What corvanel_journey.exe, a build of the program for the end-to-end journey only (never
// shipped), does differently:
// - Downloads whose address starts with the first half of CORVANEL_JOURNEY_MIRROR ("FROM TO")
//   come from the second half instead, so the catalogue's Bibles come from the local test server.
// - A driver outside the process cannot reach a message box or a file dialog, so these read
//   their answers from the file CORVANEL_JOURNEY_ANSWERS names, read again at each request so
//   the driver can change them between steps:
//   {"boxes": {"<text the box contains>": <button id>, "": <id for any other box>},
//    "open": ["Z:\\path", …], "save": "Z:\\path", "prompt": "text"}
// Every request is appended to the same path + ".log" as one JSON line, so the driver reads what
// the user would have been shown. A request with no answer is cancelled.
#include <windows.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "kit/win.h"
#include "platform/http_win.h"
#include "platform/windows_services.h"
#include "util/json.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

std::mutex log_mutex;

std::optional<std::string> answers_path() {
  return env_text("CORVANEL_JOURNEY_ANSWERS");
}

class MirrorFetcher : public UrlFetcher {
 public:
  MirrorFetcher(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  Result<std::string> get(const std::string& url, const DownloadProgressCallback& progress,
                          const std::atomic<bool>& cancel) override {
    return inner_.get(moved(url), progress, cancel);
  }
  bool head_ok(const std::string& url) override { return inner_.head_ok(moved(url)); }

 private:
  std::string moved(const std::string& url) const {
    return url.starts_with(from_) ? to_ + url.substr(from_.size()) : url;
  }
  WinHttpFetcher inner_;
  std::string from_, to_;
};

json::Value answers() {
  auto path = answers_path();
  if (!path) return json::Value::object();
  auto text = read_file(path_from_utf8(*path));
  if (!text) return json::Value::object();
  auto parsed = json::parse_last_wins(*text);
  return parsed && parsed->is_object() ? *parsed : json::Value::object();
}

void record(json::Value request) {
  auto path = answers_path();
  if (!path) return;
  std::lock_guard lock(log_mutex);
  std::ofstream out(path_from_utf8(*path + ".log"), std::ios::binary | std::ios::app);
  out << json::dump(request) << '\n';
}

int answer_box(const win::MessageBoxRequest& request) {
  record({{"kind", "box"}, {"text", request.text}, {"caption", request.caption}});
  json::Value boxes = answers().value("boxes", json::Value::object());
  std::optional<int> fallback;
  for (const auto& [contains, id] : boxes.items()) {
    if (!id.is_number_integer()) continue;
    if (contains.empty()) {
      fallback = id.get<int>();
    } else if (request.text.find(contains) != std::string::npos) {
      return id.get<int>();
    }
  }
  if (fallback) return *fallback;
  return (request.flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

std::string title_of(const OPENFILENAMEW& request) {
  return request.lpstrTitle ? utf8::from_wide(request.lpstrTitle) : std::string();
}

// Writes paths into the dialog's buffer as GetOpenFileNameW does: one path, or the folder and
// then the names in it, each ended, then one more end.
bool fill(OPENFILENAMEW& request, const std::vector<std::wstring>& parts) {
  std::wstring block;
  for (const auto& part : parts) {
    block += part;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  if (block.size() > request.nMaxFile) return false;
  std::copy(block.begin(), block.end(), request.lpstrFile);
  return true;
}

bool answer_open(OPENFILENAMEW& request) {
  record({{"kind", "open"}, {"title", title_of(request)}});
  json::Value chosen = answers().value("open", json::Value::array());
  std::vector<std::wstring> paths;
  for (const auto& path : chosen) {
    if (path.is_string()) paths.push_back(utf8::to_wide(path.get<std::string>()));
  }
  if (paths.empty()) return false;
  if (paths.size() == 1) return fill(request, paths);
  // Several files: they must share a folder, as the dialog can only give them so.
  std::wstring folder = paths[0].substr(0, paths[0].find_last_of(L'\\'));
  std::vector<std::wstring> parts{folder};
  for (const auto& path : paths) parts.push_back(path.substr(path.find_last_of(L'\\') + 1));
  return fill(request, parts);
}

bool answer_save(OPENFILENAMEW& request) {
  record({{"kind", "save"}, {"title", title_of(request)}});
  json::Value chosen = answers().value("save", json::Value());
  if (!chosen.is_string()) return false;
  return fill(request, {utf8::to_wide(chosen.get<std::string>())});
}

std::optional<std::string> answer_prompt(HWND, std::string_view title, std::string_view prompt,
                                         std::string_view) {
  record({{"kind", "prompt"}, {"title", std::string(title)}, {"text", std::string(prompt)}});
  json::Value chosen = answers().value("prompt", json::Value());
  if (!chosen.is_string()) return std::nullopt;
  return chosen.get<std::string>();
}

// Installed before wWinMain runs; the slots it fills are function-local statics.
[[maybe_unused]] const bool installed = [] {
  if (auto mirror = env_text("CORVANEL_JOURNEY_MIRROR")) {
    std::size_t blank = mirror->find(' ');
    if (blank != std::string::npos) {
      set_url_fetcher_factory([from = mirror->substr(0, blank), to = mirror->substr(blank + 1)] {
        return std::make_shared<MirrorFetcher>(from, to);
      });
    }
  }
  if (!answers_path()) return false;
  win::set_message_box_sink(answer_box);
  win::set_shell_calls({.shell_execute = [](const std::wstring& target) {
                          record({{"kind", "open-in-shell"}, {"text", utf8::from_wide(target)}});
                        },
                        .get_open_file_name = answer_open,
                        .get_save_file_name = answer_save});
  win::PopupSeams popups;
  popups.prompt = answer_prompt;
  win::set_popup_seams(std::move(popups));
  return true;
}();

}  // namespace
}  // namespace corvanel
