// Files dropped on a main window: EPUB books are imported, anything else only gets a hint.
#include <windows.h>
// (needs windows.h first)
#include <shellapi.h>

#include "kit/win.h"
#include "library/library.h"
#include "shell/app.h"
#include "shell/file_import.h"
#include "shell/main_window.h"

namespace corvanel::shell {

void MainWindow::on_drop_files(HDROP drop) {
  std::vector<std::filesystem::path> paths;
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    UINT copied = DragQueryFileW(drop, i, buffer.data(), length + 1);
    buffer.resize(std::min(copied, length));
    paths.emplace_back(buffer);
  }
  DragFinish(drop);
  std::erase_if(paths, [](const auto& path) { return !is_epub_path(path); });
  if (paths.empty()) {
    win::message_box(window_, "Drop EPUB files (.epub) here to add them to your library.",
                     win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (app_) import_epub_files(*app_, std::move(paths));
}

}  // namespace corvanel::shell
