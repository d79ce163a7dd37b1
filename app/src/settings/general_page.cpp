/*
 * Builds the General and Data pages of the Settings dialog and works out their box positions and
 * update texts. General fills its controls from the store and the updater, writes a change as soon
 * as its command arrives, and reads the deuterocanon switch and the update state again on the
 * timer. Its version list and frame.lists().versions form a pair: the combo holds the wording, the
 * shared list the ids, shifted by one for "(automatic)". Data keeps no settings: it opens the data
 * folder itself and passes its other commands to the window that opened the dialog.
 */
#include "settings/general_page.h"

#include <cmath>
#include <limits>
#include <utility>

#include "ai/auto_model.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "library/library_page_texts.h"
#include "scripture/reader_settings.h"
#include "scripture/scripture.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/updater.h"
#include "updater/update_banner.h"
#include "updater/update_check.h"
#include "upkeep/app_version.h"
#include "upkeep/update_settings.h"
#include "util/json.h"
#include "util/log.h"
#include "util/platform.h"

namespace corvanel::settings {

using namespace general_ids;

namespace {

// The override starts empty and lives for the whole run. It is a function-local static, so it
// exists as soon as anything asks for it.
FolderWritableProbe& folder_probe() {
  static FolderWritableProbe probe;
  return probe;
}

// A probe that has been set answers instead of the updater. GeneralPage::create asks once, so the
// folder note keeps its wording for as long as the page exists.
bool folder_writable() {
  if (auto& probe = folder_probe()) return probe();
  return updater::program_folder_writable();
}

// Pads one digit, so 7 gives "07" and 12 gives "12". It expects no negative value, as the zero
// would land before the sign; the caller passes hours and minutes already brought into range.
std::string two_digits(long long value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// Controls are made in create and given their values in fill. After that, on_command writes
// changes out, while on_timer and on_change bring in what changed elsewhere.
class GeneralPage final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame& frame) override {
    copy_label_ = make_static(frame, "Copy with Reference format:");
    copy_format_ = make_combo(frame, COPY_FORMAT);
    for (std::string_view entry : COPY_FORMAT_ENTRIES) win::combo_add_string(copy_format_, entry);
    version_label_row_ = make_static(frame, "Default version:");
    default_version_ = make_combo(frame, DEFAULT_VERSION);
    deuterocanon_ = make_check(frame, DEUTEROCANON,
                               "Show deuterocanonical books (Tobit, Judith, Wisdom, Sirach, "
                               "Maccabees\u2026) when a version has them");
    note_ = make_static(frame,
                        "Annotations, notes, favorites and Studies are tied to canonical "
                        "book/chapter/verse references, so they appear in every installed version.",
                        StaticKind::Wrapping);
    updates_header_ = make_static(frame, "Updates");
    win::set_control_font(updates_header_, frame.ui_font(1.0f, true));
    version_label_ = make_static(frame, "Current version: " + std::string(APP_VERSION) + " (x64)");
    auto_check_ = make_check(frame, AUTO_CHECK, "Automatically check for updates");
    auto_download_ = make_check(frame, AUTO_DOWNLOAD, "Download updates automatically");
    last_check_ = make_static(frame, "", StaticKind::WrappingMuted);
    // The control is made even when the folder is writable, with an empty text, so layout can
    // place it without a special case.
    folder_note_ = make_static(
        frame,
        folder_writable() ? std::string_view{}
                          : "Corvanel can't replace itself in its current folder, so updates are "
                            "offered as a download.",
        StaticKind::WrappingMuted);
    check_now_ = make_button(frame, CHECK_NOW, "Check Now");
    return {copy_label_, copy_format_,    version_label_row_, default_version_, deuterocanon_,
            note_,       updates_header_, version_label_,     auto_check_,      auto_download_,
            last_check_, folder_note_,    check_now_};
  }

  void fill(SettingsFrame& frame) override {
    shell::App& app = frame.app();
    // The enum value serves directly as the combo position. The enum, COPY_FORMAT_ENTRIES and
    // COPY_FORMAT_STORED must therefore keep the same order.
    auto format = static_cast<int>(copy_format(*app.store()));
    combo_select(copy_format_, format);
    set_checked(deuterocanon_, app.reader_settings().showDeuterocanon);
    fill_versions(frame);
    refresh_update_section();
  }

  void layout(SettingsFrame&, const SettingsGeometry& g, bool) override {
    GeneralPageBoxes b = general_page_boxes(g);
    place(copy_label_, b.copy_label);
    place(copy_format_, b.copy_format);
    place(version_label_row_, b.version_label_row);
    place(default_version_, b.default_version);
    place(deuterocanon_, b.deuterocanon);
    place(note_, b.note);
    place(updates_header_, b.updates_header);
    place(version_label_, b.version_label);
    place(check_now_, b.check_now);
    place(auto_check_, b.auto_check);
    place(auto_download_, b.auto_download);
    place(last_check_, b.last_check);
    place(folder_note_, b.folder_note);
  }

  // Returns true for a command this page has dealt with and false for anything else. List choices
  // are tested first, because after them only button clicks are let through.
  bool on_command(SettingsFrame& frame, WORD id, WORD code, HWND) override {
    shell::App& app = frame.app();
    if (code == CBN_SELCHANGE && id == COPY_FORMAT) {
      // A negative position, meaning no selection, counts as the first entry. The check below then
      // keeps the index inside COPY_FORMAT_STORED.
      int position = std::max(combo_selection(copy_format_), 0);
      if (position < static_cast<int>(COPY_FORMAT_STORED.size())) {
        std::string value =
            json::dump(json::Value(std::string(COPY_FORMAT_STORED[static_cast<size_t>(position)])));
        (void)save_setting(*app.store(), COPY_FORMAT_KEY, value);
      }
      return true;
    }
    if (code == CBN_SELCHANGE && id == DEFAULT_VERSION) {
      // Position 0 is "(automatic)", so position n belongs to versions[n - 1]: position 2 saves
      // versions[1]. Position 0 or no selection clears the stored default rather than saving a
      // value for it.
      int position = combo_selection(default_version_);
      const auto& versions = frame.lists().versions;
      if (position < 1) {
        (void)clear_setting(*app.store(), DEFAULT_VERSION_KEY);
      } else if (static_cast<size_t>(position - 1) < versions.size()) {
        (void)save_default_version(*app.store(), versions[static_cast<size_t>(position - 1)]);
      }
      // The Library page answers this change by reading its installed versions again, which moves
      // the mark in its Default column.
      frame.notify_pages(SettingsChange::DefaultVersion, this);
      return true;
    }
    if (code != BN_CLICKED) return false;
    switch (id) {
      case DEUTEROCANON:
        // The shared reader settings are changed in place first; apply_reader_settings takes no
        // argument and works from what they hold by then.
        app.reader_settings().showDeuterocanon = is_checked(deuterocanon_);
        app.apply_reader_settings();
        return true;
      case AUTO_CHECK:
      case AUTO_DOWNLOAD: {
        // The copy and the flag are carried out of the block below so that the updater access
        // object is gone before the message box opens, the store is written or
        // refresh_update_section asks the updater again.
        UpdateSettings copy;
        bool unread = false;
        {
          // Only the switch clicked: the other may have changed elsewhere since the last tick.
          shell::UpdaterAccess state = shell::updater_state();
          if (id == AUTO_CHECK) {
            state->settings.autoCheck = is_checked(auto_check_);
          } else {
            state->settings.autoDownload = is_checked(auto_download_);
          }
          copy = state->settings;
          unread = state->settings_unread;
        }
        // In force for this run either way; the record is written only when it could be read.
        if (unread) {
          win::show_error(frame.hwnd(), UPDATE_SETTINGS_NOT_READ);
        } else if (auto saved = save_update_settings(copy, *app.store()); !saved) {
          log_error_context("Update settings", saved.error());
        }
        // Brings the dependent switch in line at once: turning automatic checks off greys
        // "Download updates automatically" without waiting for the next tick.
        refresh_update_section();
        return true;
      }
      case CHECK_NOW:
        updater::start_update_check(true);
        // Shows the state the check has reached by now, so the button and the status line need not
        // wait for the timer.
        refresh_update_section();
        return true;
      default:
        return false;
    }
  }

  void on_timer(SettingsFrame& frame) override {
    // Another window's Settings may switch the deuterocanon while this one is open.
    set_checked(deuterocanon_, frame.app().reader_settings().showDeuterocanon);
    // A check or download moves on without telling this page, so its progress is picked up by
    // asking on each tick.
    refresh_update_section();
  }

  void on_change(SettingsFrame& frame, SettingsChange change) override {
    // Versions imported or removed on the Library page show up in the list.
    if (change == SettingsChange::InstalledVersions) fill_versions(frame);
  }

 private:
  // Rebuilds the combo and the id list together from the store. If the versions can't be listed,
  // "(automatic)" is the one entry left.
  void fill_versions(SettingsFrame& frame) {
    shell::App& app = frame.app();
    auto listed = list_versions(*app.store());
    std::vector<VersionRecord> versions =
        listed ? std::move(*listed) : std::vector<VersionRecord>{};
    std::optional<std::string> stored = read_default_version(*app.store());
    combo_reset(default_version_);
    win::combo_add_string(default_version_, "(automatic)");
    std::vector<std::string> ids;
    // Stays 0, the "(automatic)" entry, when no default is stored or the stored id is no longer
    // installed.
    int selected = 0;
    for (const VersionRecord& version : versions) {
      win::combo_add_string(default_version_, default_version_entry(version.abbrev, version.title));
      ids.push_back(version.id);
      // The size is taken after the push, which already allows for "(automatic)": a match on the
      // third version gives 3, its combo position, while its id sits at index 2.
      if (stored && *stored == version.id) selected = static_cast<int>(ids.size());
    }
    combo_select(default_version_, selected);
    // on_command turns a combo position into an id through this list, so it has to be replaced
    // whenever the combo is refilled. A stale list would save the wrong version.
    frame.lists().versions = std::move(ids);
  }

  // Works from copies of the updater's settings and status, so nothing of the updater is held
  // while the controls change. It runs on each tick as well as after a click, and so must be cheap
  // to repeat.
  void refresh_update_section() {
    UpdateSettings settings = shell::updater_settings_copy();
    UpdateStatus status = shell::updater_status_copy();
    set_checked(auto_check_, settings.autoCheck);
    set_checked(auto_download_, settings.autoDownload);
    // Automatic download depends on automatic checking. Its tick keeps showing the stored choice
    // while the switch is grey.
    set_enabled(auto_download_, settings.autoCheck);
    set_text_if_changed(last_check_, last_check_text(settings, status));
    // Checking and Downloading block a new check. In any other state, the button can be pressed.
    bool busy = std::holds_alternative<update_status::Checking>(status) ||
                std::holds_alternative<update_status::Downloading>(status);
    set_enabled(check_now_, !busy);
  }

  HWND copy_label_ = nullptr, copy_format_ = nullptr, version_label_row_ = nullptr,
       default_version_ = nullptr, deuterocanon_ = nullptr, note_ = nullptr,
       updates_header_ = nullptr, version_label_ = nullptr, auto_check_ = nullptr,
       auto_download_ = nullptr, last_check_ = nullptr, folder_note_ = nullptr,
       check_now_ = nullptr;
};

// The kit draws push buttons without prefix processing, so one ampersand shows as one.
constexpr std::array<std::string_view, 4> DATA_BUTTONS = {
    "Back Up Library\u2026", "Restore from Backup\u2026",
    "Export Notes & Studies as Markdown\u2026", "Open Data Folder"};

// Buttons and explanations are two parallel arrays: index r is the same row in create, in
// data_page_boxes and in layout.
class DataPage final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame& frame) override {
    for (size_t r = 0; r < 4; ++r) {
      // The ids run on from BACK_UP in the order of DATA_BUTTONS. Moving a label without its id
      // would put it on a button that does something else.
      buttons_[r] = make_button(frame, BACK_UP + static_cast<int>(r), DATA_BUTTONS[r]);
    }
    // The shortened path is for reading. The Open Data Folder command takes the full path from the
    // app again.
    std::string folder =
        win::shorten_path_for_display(path_to_utf8(frame.app().data_folder().path));
    const std::array<std::string, 4> texts = {
        "A backup is one .zip with your library database (versions, highlights, notes, "
        "favorites, Ask conversations, Studies), saved images, and Markdown copies of your "
        "notes and Studies.",
        "Restoring replaces the current library; the current one is kept in a folder named "
        "library-before-restore-<date>. Corvanel restarts to finish.",
        "Writes \u201CCorvanel Notes.md\u201D and \u201CCorvanel Studies.md\u201D to a folder "
        "you choose.",
        "Data folder: " + folder};
    for (size_t r = 0; r < 4; ++r) texts_[r] = make_static(frame, texts[r], StaticKind::Wrapping);
    return {buttons_[0], buttons_[1], buttons_[2], buttons_[3],
            texts_[0],   texts_[1],   texts_[2],   texts_[3]};
  }

  void layout(SettingsFrame&, const SettingsGeometry& g, bool) override {
    DataPageBoxes b = data_page_boxes(g);
    for (size_t r = 0; r < 4; ++r) {
      place(buttons_[r], b.buttons[r]);
      place(texts_[r], b.texts[r]);
    }
  }

  bool on_command(SettingsFrame& frame, WORD id, WORD code, HWND) override {
    // The range test relies on the page's ids being consecutive, with BACK_UP first and
    // OPEN_DATA_FOLDER last.
    if (code != BN_CLICKED || id < BACK_UP || id > OPEN_DATA_FOLDER) return false;
    if (id == OPEN_DATA_FOLDER) {
      win::shell_open(path_to_utf8(frame.app().data_folder().path));
      return true;
    }
    // They act on the window that opened the dialog; with it gone, they do nothing.
    std::shared_ptr<shell::MainWindow> owner = frame.owner();
    // Returns true although nothing was done: the command belongs to this page and no other should
    // be tried for it.
    if (!owner) return true;
    if (id == RESTORE) {
      // Hidden before the restore asks for its archive; the restore may end the program.
      frame.dialog().end(IDOK);
      // The shared pointer taken above keeps the window object alive here, after the dialog has
      // been ended.
      owner->restore_from_backup();
      return true;
    }
    if (id == BACK_UP) {
      owner->back_up_library();
    } else {
      owner->export_notes_and_studies();
    }
    return true;
  }

 private:
  std::array<HWND, 4> buttons_{};
  std::array<HWND, 4> texts_{};
};

}  // namespace

// Pure arithmetic on the frame's measures, with no window touched. Small nudges use fractions of
// the dpi: at 96 dpi, d / 32 is 3 pixels, d / 12 is 8 and d / 4 is 24.
GeneralPageBoxes general_page_boxes(const SettingsGeometry& g) {
  const int left = g.left, top = g.top, W = g.W, d = g.dpi;
  auto px = [&](int v) { return g.px(v); };
  // Top of the Updates half; the boxes below it are offsets from u. It grows with g.row while the
  // upper half uses fixed steps, so a taller note or another row above needs this line changed
  // too.
  const int u = top + 3 * g.row + px(64);
  GeneralPageBoxes b;
  b.copy_label = {left, top + d / 32, px(200), px(20)};
  // The height of 300 counts the opened list, as Windows does for a drop-down. That is why the box
  // may reach over the rows beneath it.
  b.copy_format = {left + px(200), top, px(300), px(300)};
  b.version_label_row = {left, top + px(30) + d / 32, px(200), px(20)};
  b.default_version = {left + px(200), top + px(30), px(300), px(300)};
  b.deuterocanon = {left, top + px(60), W, px(22)};
  b.note = {left, top + px(90) + d / 12, W, px(40)};
  b.updates_header = {left, u, W, px(22)};
  b.version_label = {left, u + px(28), W - px(130), px(20)};
  // Shares a line with the version label, whose width stops px(130) short to leave room for this
  // px(120) button.
  b.check_now = {g.right - px(120), u + d / 4, px(120), px(28)};
  b.auto_check = {left, u + px(56), W, px(22)};
  // Indented by px(20) to show that it depends on the switch above, and narrower by the same
  // amount so that the right edges agree.
  b.auto_download = {left + px(20), u + px(82), W - px(20), px(22)};
  b.last_check = {left, u + px(112), W, px(40)};
  b.folder_note = {left, u + px(154), W, px(40)};
  return b;
}

// Rows repeat every px(70). A text starts px(272) in, which is the px(260) button plus a gap of
// 12, and is px(56) high, leaving 14 before the next row.
DataPageBoxes data_page_boxes(const SettingsGeometry& g) {
  DataPageBoxes b;
  for (int r = 0; r < 4; ++r) {
    int y = g.top + g.px(70) * r;
    b.buttons[static_cast<size_t>(r)] = {g.left, y, g.px(260), g.px(28)};
    b.texts[static_cast<size_t>(r)] = {g.left + g.px(272), y, g.W - g.px(272), g.px(56)};
  }
  return b;
}

std::string format_last_check_time(double last_check) {
  double t = last_check + UPDATE_TIME_OFFSET;
  long long whole = 0;
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases are
  // settled before the cast. The upper test uses >= because the largest long long rounds up to
  // 2^63 as a double, which no longer fits.
  if (std::isnan(t)) {
    whole = 0;
  } else if (t >= static_cast<double>(std::numeric_limits<long long>::max())) {
    whole = std::numeric_limits<long long>::max();
  } else if (t <= static_cast<double>(std::numeric_limits<long long>::min())) {
    whole = std::numeric_limits<long long>::min();
  } else {
    whole = static_cast<long long>(t);
  }
  // The remainder takes the sign of the dividend, so a day is added and the remainder taken again.
  // For -1 this gives 86399, shown as 23:59; for 90061 it gives 3661, shown as 01:01.
  long long of_day = ((whole % 86400) + 86400) % 86400;
  return format_date_dmy(t) + " " + two_digits(of_day / 3600) + ":" +
         two_digits((of_day / 60) % 60) + " UTC";
}

// A running check or download hides the stored result. Otherwise the time and the result are
// independent: without a time the line reads "Last check: Never", and a result, if there is one,
// follows after a dash.
std::string last_check_text(const UpdateSettings& settings, const UpdateStatus& status) {
  if (std::holds_alternative<update_status::Checking>(status)) return "Checking\u2026";
  if (const auto* downloading = std::get_if<update_status::Downloading>(&status)) {
    return "Downloading " + downloading->release.version + "\u2026";
  }
  std::string when = settings.lastCheck ? format_last_check_time(*settings.lastCheck) : "Never";
  std::string result = settings.lastResult ? " \u2014 " + *settings.lastResult : "";
  return "Last check: " + when + result;
}

std::string default_version_entry(std::string_view abbrev, std::string_view title) {
  return version_heading(abbrev, title);
}

// The factory carries no state, so each call gives a fresh page with its own controls.
SettingsPageFactory general_page_factory() {
  return [] { return std::make_unique<GeneralPage>(); };
}

SettingsPageFactory data_page_factory() {
  return [] { return std::make_unique<DataPage>(); };
}

// Returns the probe that was in force, so a caller can put it back afterwards. Set it before the
// page is created, as a page already made does not ask again.
FolderWritableProbe set_folder_writable_probe(FolderWritableProbe probe) {
  return std::exchange(folder_probe(), std::move(probe));
}

}  // namespace corvanel::settings
