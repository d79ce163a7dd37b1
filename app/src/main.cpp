// corvanel.exe: the composition root. It hands the shell what the layers built on it provide,
// then the command line, as the system holds it in UTF-16, to the entry.
#include <windows.h>

#include "ask/ask_panel.h"
#include "ask/context_picker.h"
#include "kit/dialogs.h"
#include "panels/annotations_window.h"
#include "panels/note_panel.h"
#include "panels/quicknav.h"
#include "panels/sidebar.h"
#include "reader/reader_view.h"
#include "selftest/command_line_selftest.h"
#include "selftest/selftest_dialog.h"
#include "settings/assistant_page.h"
#include "settings/library_page.h"
#include "settings/settings_dialog.h"
#include "settings/welcome_dialog.h"
#include "shell/commands.h"
#include "shell/entry.h"
#include "shell/main_panes.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/page_view.h"
#include "studies/studies_view.h"
#include "studies/save_as_study.h"
#include "updater/update_banner.h"
#include "updater/update_check.h"
#include "viewer/viewer.h"
#include "web/webview_host.h"

// Everything before the last statement only registers factories, handlers and callbacks. The
// program itself runs inside run_program at the end, so a registration placed after that call
// would come too late to serve it. The entry parameters stay unnamed because the command line is
// read from the system instead.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  corvanel::shell::set_page_view_factory(corvanel::web::page_view_factory());
  corvanel::shell::set_reader_pane_factory(corvanel::reader::reader_pane_factory());
  corvanel::shell::set_quick_nav_factory(corvanel::panels::quick_nav_factory());
  corvanel::shell::set_sidebar_factory(corvanel::panels::sidebar_factory());
  // The factories wrap one another from the inside out: the panels factory is handed to the ask
  // factory, and that result to the studies factory. The shell receives just the outermost one, so
  // a new layer has to take the current chain as its argument or the inner panels drop out.
  corvanel::shell::set_panel_factory(corvanel::studies::studies_panel_factory(
      corvanel::ask::ask_panel_factory(corvanel::panels::panel_factory())));
  corvanel::ask::register_ask_commands();
  corvanel::ask::install_composer_seams();  // "+ Context" and Copy as Rich Text
  corvanel::studies::register_studies_commands();
  corvanel::studies::register_save_as_study();
  corvanel::win::set_licenses_viewer(corvanel::viewer::show_licenses_viewer);
  corvanel::updater::install_update_flow();
  corvanel::settings::install_settings_commands();
  corvanel::settings::register_settings_page(corvanel::settings::SettingsPage::Assistant,
                                             corvanel::settings::assistant_page_factory());
  corvanel::settings::install_library_page();
  // Restart Now asks first while an answer is still coming in.
  corvanel::updater::set_banner_seams(
      {.answer_running = [](corvanel::shell::MainWindow& window) {
        // Looked up in the given window's ask pane at each call, so the answer is current and
        // belongs to that window.
        return window.panes().ask.answer_running();
      }});
  corvanel::shell::set_command_handler(corvanel::shell::cmd::SHOW_ANNOTATIONS,
                                       corvanel::shell::cmd::SHOW_ANNOTATIONS,
                                       [](corvanel::shell::MainWindow& window, int) {
                                         // The annotations dialog is modal, so this handler
                                         // returns once it is closed, or at once if it could not
                                         // be created.
                                         corvanel::panels::show_annotations_window(window);
                                       });
  // A scripture link in a viewer opens in its window's reader.
  corvanel::viewer::set_viewer_seams(
      {.open_reference = [](corvanel::shell::MainWindow& window, const std::string& ref) {
        auto reader = corvanel::reader::reader_view_of(window);
        // A window without a reader view ignores the link.
        if (reader) reader->open_reference(ref, true);
      }});
  corvanel::selftest::register_selftest_command();
  corvanel::shell::set_command_line_selftest(corvanel::selftest::run_command_line_selftest);
  corvanel::shell::set_first_run_task(
      [](const std::shared_ptr<corvanel::shell::MainWindow>& window) {
        corvanel::settings::run_welcome_flow(window);
      });
  // GetCommandLineW includes the program name, which the PWSTR argument of wWinMain leaves out.
  // The arguments are evaluated first, so run_program has finished before end_process receives its
  // result.
  corvanel::shell::end_process(corvanel::shell::run_program(GetCommandLineW()));
}
