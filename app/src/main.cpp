// corvanel.exe: the composition root. It hands the shell what the layers built on it provide,
// then the command line, as the system holds it in UTF-16, to the entry.
#include <windows.h>

#include "reader/reader_view.h"
#include "shell/entry.h"
#include "shell/main_panes.h"
#include "shell/page_view.h"
#include "web/webview_host.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  corvanel::shell::set_page_view_factory(corvanel::web::page_view_factory());
  corvanel::shell::set_reader_pane_factory(corvanel::reader::reader_pane_factory());
  return corvanel::shell::run_program(GetCommandLineW());
}
