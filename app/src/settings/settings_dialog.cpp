/*
 * Runs the modal Settings dialog and keeps the table of page factories it is built from. Opening
 * takes the registered factories, makes one module per page and lets a shared Frame pass layout,
 * commands, notifications and timer ticks on to those modules. The current page, the control lists
 * and the last seen library revision live in the Frame; the factory table, the shown hook and the
 * pointers to the open dialog are process-wide. The handlers hold the Frame and the Frame holds
 * the dialog, so release must run after the modal loop to undo that cycle.
 */
#include "settings/settings_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <utility>

#include "ask/ask_panel.h"
#include "kit/dialog.h"
#include "kit/segmented.h"
#include "kit/win.h"
#include "settings/general_page.h"
#include "settings/reader_page.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/library_events.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "util/utf8.h"

namespace corvanel::settings {

namespace {

// The timer the shown hook rides on: after the modal loop has started.
constexpr UINT_PTR SHOWN_TIMER_ID = 2;

// The slot index is the SettingsPage value. An empty slot means the page is absent: slots 2 and 3
// start that way until register_settings_page fills them. Being a function-local static, the table
// is built on first use, so a caller may register at any time.
std::array<SettingsPageFactory, SETTINGS_PAGE_COUNT>& factories() {
  static std::array<SettingsPageFactory, SETTINGS_PAGE_COUNT> slots = {
      general_page_factory(), reader_page_factory(), {}, {}, data_page_factory()};
  return slots;
}

SettingsShownHook& shown_hook() {
  static SettingsShownHook hook;
  return hook;
}

// The Ask AI panel's OpenRouter set-up item opens the Assistant page while there is one.
void sync_ask_seam() {
  // The whole set is read, one member changed and the set written back, so the other seams keep
  // their values.
  ask::AskPanelSeams seams = ask::ask_panel_seams();
  if (settings_page_registered(SettingsPage::Assistant)) {
    seams.open_openrouter_settings = [](shell::MainWindow& window, bool show_openrouter) {
      // Set before opening, because open_settings_dialog returns only after the dialog is closed.
      // Writing false as well clears a request left from an earlier call.
      focus_openrouter_key() = show_openrouter;
      open_settings_dialog(window, SettingsPage::Assistant);
    };
  } else {
    seams.open_openrouter_settings = nullptr;
  }
  ask::set_ask_panel_seams(std::move(seams));
}

class Frame final : public SettingsFrame {
 public:
  Frame(std::shared_ptr<win::Dialog> dialog, std::shared_ptr<shell::App> app,
        std::weak_ptr<shell::MainWindow> owner)
      : dialog_(std::move(dialog)), app_(std::move(app)), owner_(std::move(owner)) {}

  win::Dialog& dialog() override { return *dialog_; }
  shell::App& app() override { return *app_; }
  const std::shared_ptr<shell::App>& app_ref() override { return app_; }
  std::shared_ptr<shell::MainWindow> owner() override { return owner_.lock(); }
  SettingsLists& lists() override { return lists_; }
  SettingsPage current_page() override { return current_; }
  void relayout() override { dialog_->relayout(); }
  SettingsPageModule* page(SettingsPage page) override {
    return modules_[static_cast<std::size_t>(page)].get();
  }
  // The page that made the change passes itself as from and is skipped; null tells every page.
  void notify_pages(SettingsChange change, const SettingsPageModule* from) override {
    for (auto& module : modules_) {
      if (module && module.get() != from) module->on_change(*this, change);
    }
  }
  HFONT ui_font(float factor, bool bold) override {
    // The factor is cut to thousandths to give an exact map key: 1.25 becomes 1250. The map owns
    // the font, so callers must not delete the handle or use it after the Frame is gone.
    auto key = std::make_pair(static_cast<int>(factor * 1000.0f), bold);
    auto found = fonts_.find(key);
    if (found == fonts_.end()) {
      found = fonts_.emplace(key, win::create_ui_font(dialog_->dpi, factor, bold)).first;
    }
    return found->second.get();
  }

  void build(SettingsPage requested) {
    HWND hwnd = dialog_->hwnd;
    // A snapshot: segment numbers are read against this list for the dialog's whole life, so a
    // page registered while it is open does not shift them.
    present_ = present_settings_pages();
    switch_ = win::create_segmented_control(hwnd, SETTINGS_SWITCH_ID, {});
    win::set_segmented_label(switch_, "Settings page");
    for (std::size_t i = 0; i < present_.size(); ++i) {
      std::wstring label =
          utf8::to_wide(SETTINGS_PAGE_LABELS[static_cast<std::size_t>(present_[i])]);
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = label.data();
      SendMessageW(switch_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // All modules exist before the first create runs, so a page can already reach another through
    // page(). Likewise every create is done before the first fill.
    for (SettingsPage page : present_) {
      auto& factory = factories()[static_cast<std::size_t>(page)];
      modules_[static_cast<std::size_t>(page)] = factory();
    }
    for (std::size_t i = 0; i < modules_.size(); ++i) {
      if (modules_[i]) lists_of_pages_[i] = modules_[i]->create(*this);
    }
    close_ = win::create_dialog_button(*dialog_, "Close", IDOK, true);
    // Read before the pages fill, so a change that arrives during the fill still differs from this
    // number and is reported at the next check.
    versions_revision_ = app_->library()->revision();
    for (auto& module : modules_) {
      if (module) module->fill(*this);
    }
    if (segment_of_page(present_, requested) < 0) requested = page_of_segment(present_, 0);
    current_ = requested;
  }

  void install_handlers(const std::shared_ptr<Frame>& self) {
    win::Dialog& dialog = *dialog_;
    dialog.on_layout = [self](win::Dialog&, int width, int height) { self->layout(width, height); };
    dialog.on_notify = [self](win::Dialog&, const NMHDR& header) -> std::optional<LRESULT> {
      return self->on_notify(header);
    };
    dialog.on_command = [self](win::Dialog&, WORD id, WORD code, HWND control) {
      // Close and Cancel are left unhandled here, so no page can swallow them.
      if (id == IDOK || id == IDCANCEL) return false;
      // Pages are asked in page order and the first to handle the command ends the search, so
      // control ids must not overlap between pages.
      for (auto& module : self->modules_) {
        if (module && module->on_command(*self, id, code, control)) {
          // A removal on the Library page changes the installed versions at once.
          self->follow_installed_versions();
          return true;
        }
      }
      return false;
    };
    dialog.on_timer = [self](win::Dialog& d, UINT_PTR id) {
      if (id == SETTINGS_TIMER_ID) {
        for (auto& module : self->modules_) {
          if (module) module->on_timer(*self);
        }
      } else if (id == SHOWN_TIMER_ID) {
        // A Win32 timer repeats until killed; stopping it before the hook runs keeps the hook to a
        // single call even if it pumps messages. The hook is copied first, so replacing it from
        // inside is harmless to the running call.
        KillTimer(d.hwnd, SHOWN_TIMER_ID);
        if (auto hook = shown_hook()) hook(d, *self);
      }
    };
    dialog.on_end = [self](win::Dialog&) {
      // The tick stops before the pages close, so no page gets on_timer after its close.
      KillTimer(self->dialog_->hwnd, SETTINGS_TIMER_ID);
      for (auto& module : self->modules_) {
        if (module) module->close(*self);
      }
    };
    SetTimer(dialog.hwnd, SETTINGS_TIMER_ID, SETTINGS_TIMER_MS, nullptr);
    // Started only if a hook is already set, so the hook has to be installed before the dialog
    // opens.
    if (shown_hook()) SetTimer(dialog.hwnd, SHOWN_TIMER_ID, 10, nullptr);
    SendMessageW(switch_, TCM_SETCURSEL, static_cast<WPARAM>(segment_of_page(present_, current_)),
                 0);
  }

  void layout(int width, int height) {
    SettingsGeometry geometry = settings_geometry(width, height, dialog_->dpi);
    win::layout_dialog_button_row(*dialog_, width, height, {close_});
    place(switch_, settings_switch_box(geometry));
    const auto current_index = static_cast<std::size_t>(current_);
    // Visibility is set for all pages first and each module's layout runs last, so a page that
    // hides some of its own controls there has the final word.
    for (std::size_t i = 0; i < lists_of_pages_.size(); ++i) {
      for (HWND control : lists_of_pages_[i]) show(control, i == current_index);
    }
    // Page controls above the rest, kept in list order so that Tab follows it.
    HWND after = HWND_TOP;
    // The variable after runs on across the lists: with pages {a, b} and {c}, a goes on top, b
    // behind a and c behind b.
    for (const auto& list : lists_of_pages_) {
      for (HWND control : list) {
        SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = control;
      }
    }
    for (std::size_t i = 0; i < modules_.size(); ++i) {
      if (modules_[i]) modules_[i]->layout(*this, geometry, i == current_index);
    }
    InvalidateRect(dialog_->hwnd, nullptr, TRUE);
  }

  // Tells every page once the Library's installed versions changed since the last time: imports,
  // downloads and removals, whichever page or window made them.
  void follow_installed_versions() {
    std::uint64_t revision = app_->library()->revision();
    if (revision == versions_revision_) return;
    // Stored before the pages are told, so a page that leads back here while handling the change
    // finds equal revisions and does not start a second round.
    versions_revision_ = revision;
    notify_pages(SettingsChange::InstalledVersions, nullptr);
  }

  std::optional<LRESULT> on_notify(const NMHDR& header) {
    if (header.hwndFrom == switch_) {
      if (header.code != static_cast<UINT>(TCN_SELCHANGE)) return std::nullopt;
      int segment = static_cast<int>(SendMessageW(switch_, TCM_GETCURSEL, 0, 0));
      // current_ must change before the relayout, which shows and hides controls by it.
      current_ = page_of_segment(present_, segment);
      dialog_->relayout();
      return 0;
    }
    for (auto& module : modules_) {
      if (!module) continue;
      if (auto answer = module->on_notify(*this, header)) return answer;
    }
    return std::nullopt;
  }

  // Sets the segment, then sends the notification itself, so the switch takes the same path
  // through on_notify as a click. SendMessageW is synchronous, so current_ is already updated on
  // return.
  bool select(SettingsPage page) {
    int segment = segment_of_page(present_, page);
    if (segment < 0) return false;
    SendMessageW(switch_, TCM_SETCURSEL, static_cast<WPARAM>(segment), 0);
    NMHDR header{switch_, SETTINGS_SWITCH_ID, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(dialog_->hwnd, WM_NOTIFY, SETTINGS_SWITCH_ID, reinterpret_cast<LPARAM>(&header));
    return true;
  }

  // Each handler captures a shared_ptr to this Frame, which in turn owns the dialog. Clearing them
  // breaks the cycle; otherwise neither would be freed. It must not be called from inside a
  // handler, since that would destroy the running function.
  void release() {
    for (auto& module : modules_) module.reset();
    dialog_->on_layout = nullptr;
    dialog_->on_notify = nullptr;
    dialog_->on_command = nullptr;
    dialog_->on_timer = nullptr;
    dialog_->on_end = nullptr;
  }

 private:
  std::shared_ptr<win::Dialog> dialog_;
  std::shared_ptr<shell::App> app_;
  // Weak, so an open dialog does not keep its window alive; owner() gives null once that window is
  // gone.
  std::weak_ptr<shell::MainWindow> owner_;
  SettingsLists lists_;
  std::vector<SettingsPage> present_;
  std::array<std::unique_ptr<SettingsPageModule>, SETTINGS_PAGE_COUNT> modules_;
  std::array<std::vector<HWND>, SETTINGS_PAGE_COUNT> lists_of_pages_;
  std::map<std::pair<int, bool>, win::UniqueFont> fonts_;
  HWND switch_ = nullptr;
  HWND close_ = nullptr;
  SettingsPage current_ = SettingsPage::General;
  std::uint64_t versions_revision_ = 0;
};

// Non-owning, and set only while open_settings_dialog is in its modal loop.
Frame* open_frame = nullptr;
win::Dialog* open_dialog = nullptr;

}  // namespace

HWND SettingsFrame::hwnd() {
  return dialog().hwnd;
}

// Returns the factory it replaces, so a caller can put it back later. An out-of-range page changes
// nothing and returns an empty factory.
SettingsPageFactory register_settings_page(SettingsPage page, SettingsPageFactory factory) {
  auto index = static_cast<std::size_t>(page);
  if (index >= SETTINGS_PAGE_COUNT) return {};
  SettingsPageFactory previous = std::exchange(factories()[index], std::move(factory));
  if (page == SettingsPage::Assistant) sync_ask_seam();
  return previous;
}

bool settings_page_registered(SettingsPage page) {
  auto index = static_cast<std::size_t>(page);
  return index < SETTINGS_PAGE_COUNT && static_cast<bool>(factories()[index]);
}

std::vector<SettingsPage> present_settings_pages() {
  std::vector<SettingsPage> present;
  for (int i = 0; i < SETTINGS_PAGE_COUNT; ++i) {
    if (settings_page_registered(static_cast<SettingsPage>(i))) {
      present.push_back(static_cast<SettingsPage>(i));
    }
  }
  return present;
}

// With pages 0, 1 and 4 present, page 4 is segment 2 and page 2 gives -1.
int segment_of_page(const std::vector<SettingsPage>& present, SettingsPage page) {
  auto found = std::find(present.begin(), present.end(), page);
  return found == present.end() ? -1 : static_cast<int>(found - present.begin());
}

SettingsPage page_of_segment(const std::vector<SettingsPage>& present, int segment) {
  if (present.empty()) return SettingsPage::General;
  // Also covers -1, which the switch reports when nothing is selected.
  if (segment < 0 || static_cast<std::size_t>(segment) >= present.size()) return present.front();
  return present[static_cast<std::size_t>(segment)];
}

bool& focus_openrouter_key() {
  static bool flag = false;
  return flag;
}

SettingsGeometry settings_geometry(int width, int height, int dpi) {
  SettingsGeometry g;
  g.width = width;
  g.height = height;
  g.dpi = win::effective_dpi(dpi);
  // At 96 DPI and a client area of 860 by 680, m is 12 and p is 20. That gives close_top 640, left
  // 20, right 840, W 820, top 60 and limit 620.
  const int m = g.dpi / 8;
  const int p = m + g.dpi / 12;
  // The kit's button row: its height is 28 at 96 DPI, a margin of DPI/8 below it.
  g.close_top = height - m - g.px(28);
  g.left = p;
  g.right = width - p;
  g.W = width - 2 * p;
  g.top = p + g.px(40);
  g.limit = g.close_top - p;
  g.row = g.px(30);
  return g;
}

SettingsBox settings_switch_box(const SettingsGeometry& g) {
  const int m = g.dpi / 8;
  // At 96 DPI and width 860 this is x 12, y 12, 836 wide and 32 high, ending at 44, above the page
  // area's top at 60.
  return {m, m, g.width - 2 * m, g.dpi / 3};
}

void open_settings_dialog(shell::MainWindow& window, SettingsPage page) {
  std::shared_ptr<shell::App> app = window.app();
  if (!app) return;
  auto dialog =
      win::Dialog::create(window.hwnd(), "Settings", SETTINGS_WIDTH, SETTINGS_HEIGHT, true);
  if (!dialog->hwnd) return;
  // Window size, not client size.
  dialog->min_width = dialog->scale(SETTINGS_MIN_WIDTH);
  dialog->min_height = dialog->scale(SETTINGS_MIN_HEIGHT);
  auto frame = std::make_shared<Frame>(dialog, app, window.weak_from_this());
  frame->build(page);
  frame->install_handlers(frame);
  // The previous values are kept and put back after the loop, so a dialog opened from within
  // another leaves the outer one registered when it closes.
  Frame* outer_frame = std::exchange(open_frame, frame.get());
  win::Dialog* outer_dialog = std::exchange(open_dialog, dialog.get());
  shell::VersionChangeFollower outer_follower =
      shell::set_version_change_follower([frame] { frame->follow_installed_versions(); });
  dialog->run_modal();
  // Putting the old follower back also drops the lambda's reference to the frame.
  shell::set_version_change_follower(std::move(outer_follower));
  open_frame = outer_frame;
  open_dialog = outer_dialog;
  frame->release();
  shell::refresh_ask_panels();
}

void install_settings_commands() {
  auto open_on = [](SettingsPage page) {
    // Only the page value is captured; whether that page exists is looked up when the command
    // runs, so later registrations count.
    return [page](shell::MainWindow& window, int) { open_settings_dialog(window, page); };
  };
  shell::set_command_handler(shell::cmd::SETTINGS, shell::cmd::SETTINGS,
                             open_on(SettingsPage::General));
  shell::set_command_handler(shell::cmd::CUSTOMIZE, shell::cmd::CUSTOMIZE,
                             open_on(SettingsPage::Reader));
  // The Library page when there is one, else the first page.
  shell::set_command_handler(shell::cmd::BIBLE_LIBRARY, shell::cmd::BIBLE_LIBRARY,
                             open_on(SettingsPage::Library));
  sync_ask_seam();
}

win::Dialog* open_settings_dialog_window() {
  return open_dialog;
}

bool switch_settings_page(SettingsPage page) {
  return open_frame && open_frame->select(page);
}

SettingsShownHook set_settings_shown_hook(SettingsShownHook hook) {
  return std::exchange(shown_hook(), std::move(hook));
}

}  // namespace corvanel::settings
