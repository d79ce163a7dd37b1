// The reader view in a main window, its page played by the fake runtime: what it renders and
// when, what it does with each page message, and which steps wait until the message event has
// returned.
#include "reader/reader_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "fixtures/bible_fixture.h"
#include "kit/win.h"
#include "reader/reader_window_fixture.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "util/json.h"
#include "web/fake_webview_runtime.h"
#include "web/page_bridge.h"
#include "web/webview_host.h"

namespace corvanel::reader {
namespace {

using shell::testing::pump_messages;

// Records what the reader asks of the panes that are not built yet.
struct RecordingNeighbours : ReaderNeighbours {
  // One entry per request, in the order they come; a note or study entry carries its id, so "note
  // n1" checks both the target and the argument. Tests that compare the whole list clear it first
  // when earlier moves would show up.
  std::vector<std::string> calls;
  void sync_sidebar(ReaderView&) override { calls.push_back("sidebar"); }
  void sync_note_panel(ReaderView&) override { calls.push_back("note panel"); }
  void refresh_reading_chip(ReaderView&) override { calls.push_back("chip"); }
  void open_note(const std::string& id) override { calls.push_back("note " + id); }
  void open_study(const std::string& id) override { calls.push_back("study " + id); }
};

// SetUp opens no window: a test picks between open_window and open_ready_window, and can install
// further versions before either. Page messages go in through send, and results are read back from
// the scripts the reader ran on control 0, from its position and from the recorded neighbour
// calls.
class ReaderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seams have to be in place before MainWindow::create, since they supply the page and
    // reader factories. The sink looks at on_box at each box, so a test may set it after SetUp.
    seams_.emplace(fixture.app, runtime, [this](const win::MessageBoxRequest& request) {
      boxes.push_back(request.text);
      // Unset in most tests, and calling an empty std::function would throw.
      if (on_box) on_box();
    });
    VersionRecord kjv = corvanel::testing::test_version("kjv", "King James Version");
    kjv.abbrev = "KJV";
    // The tests step through this Bible as Genesis 1, Genesis 2, John 3, and count on Tobit being
    // absent from it.
    corvanel::testing::install_bible(*fixture.app->store(), kjv,
                                     corvanel::testing::two_book_bible());
  }
  // The order matters: the window is destroyed and released, then its leftover messages are
  // pumped, and the seams are put back last because those messages may still need them. A test may
  // already have destroyed the window and emptied the pointer, hence both checks.
  void TearDown() override {
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    pump_messages();
    seams_.reset();
  }

  // A window whose page control exists but has not reported "ready".
  void open_window() {
    // The environment has to complete before the controller, which becomes control 0. The
    // neighbours are swapped in before "ready" is sent, so whatever that message asks of them
    // would be recorded too.
    window = shell::MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
    runtime.complete_environment();
    runtime.complete_controller(0);
    neighbours = std::make_shared<RecordingNeighbours>();
    reader().set_neighbours(neighbours);
  }
  void open_ready_window() {
    // The first "ready" makes the reader send its settings and starting chapter. Clearing the
    // scripts here lets a test count just what it causes itself.
    open_window();
    send(R"({"type":"ready"})");
    scripts().clear();
  }

  // Needs an open window. The reference cast throws if the pane is not a ReaderView, so a wrong
  // factory fails loudly.
  ReaderView& reader() { return dynamic_cast<ReaderView&>(*window->panes().reader); }
  std::vector<std::string>& scripts() { return runtime.controls.at(0)->scripts; }
  // The body is pasted in as raw JSON, not quoted, so a caller passes an object literal, or a
  // string with its own quotes to test a body that is no object.
  void send(const std::string& body, const std::string& handler = "reader") {
    runtime.send_message(0, R"({"handler":")" + handler + R"(","body":)" + body + "}");
  }
  // The scripts that call one page function, as their JSON argument.
  std::vector<json::Value> calls_of(std::string_view function) {
    // The opening bracket is part of the prefix, so a longer function name that starts the same
    // way does not match. For window.reader.showMessage("Hi") the part left between prefix and
    // final bracket is "Hi", parsed as a JSON string.
    std::string prefix = "window.reader." + std::string(function) + "(";
    std::vector<json::Value> found;
    for (const std::string& script : scripts()) {
      if (!script.starts_with(prefix) || !script.ends_with(")")) continue;
      found.push_back(json::parse_strict(std::string_view(script).substr(
                                             prefix.size(), script.size() - prefix.size() - 1))
                          .value());
    }
    return found;
  }
  // Each script's function name, in order.
  std::vector<std::string> functions() {
    std::vector<std::string> names;
    for (const std::string& script : scripts()) {
      // 14 is the length of "window.reader.", which each script is taken to start with. In
      // window.reader.applySettings({}) the bracket is at 27, so 27 - 14 = 13 characters give
      // applySettings.
      names.push_back(script.substr(14, script.find('(') - 14));
    }
    return names;
  }
  // Searches from the newest call backwards. A recorded call is the setter's name followed by its
  // value, so matching the start finds it whatever the value; an empty string means it was not
  // called.
  std::string last_call(std::string_view setter) {
    const auto& calls = runtime.controls.at(0)->calls;
    auto found = std::find_if(calls.rbegin(), calls.rend(),
                              [setter](const std::string& c) { return c.starts_with(setter); });
    return found == calls.rend() ? std::string() : *found;
  }

  // Members are destroyed in reverse order, so the app and the runtime outlive the window even if
  // TearDown did not finish.
  shell::testing::AppFixture fixture;
  web::testing::FakeRuntime runtime;
  std::shared_ptr<shell::MainWindow> window;
  std::shared_ptr<RecordingNeighbours> neighbours;
  std::vector<std::string> boxes;
  // Runs while the box is still up, before the sink answers OK, so it can act as the page would
  // during a modal box.
  std::function<void()> on_box;

 private:
  std::optional<testing::ReaderSeams> seams_;
};

TEST_F(ReaderViewTest, AnOpenBeforeReadyRendersOnceAfterItWithItsFlash) {
  open_window();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}})) << "the start";
  reader().open_reference("JHN.3.16-18", true);
  // Gives any posted work its chance to run, so that the empty list below means the render is
  // really held back.
  pump_messages();
  EXPECT_TRUE(calls_of("renderChapter").empty()) << "nothing renders before the page is ready";
  // The position moves at once although the render waits; a range counts as its first verse, so
  // 16-18 gives 16.
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, 16}));

  send(R"({"type":"ready"})");
  auto renders = calls_of("renderChapter");
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0]["scrollTo"], "JHN.3.16");
  EXPECT_EQ(renders[0]["flash"], true);
  EXPECT_EQ(renders[0]["title"], "John 3");
  EXPECT_EQ(functions(), (std::vector<std::string>{"applySettings", "renderChapter"}));
  EXPECT_FALSE(reader().pending_render());
  EXPECT_EQ(win::get_window_text(window->hwnd()), "John 3 (KJV) \u2014 Corvanel");
}

// Covers two ways an open can end in a message while an earlier chapter still waits for the page:
// a book the version lacks, and a database error. In both, the newer message must replace the
// waiting render.
TEST_F(ReaderViewTest, AMessageBeforeReadyDropsTheChapterAskedForEarlier) {
  open_window();
  reader().open_reference("JHN.3.16", true);
  reader().open_position({"kjv", "TOB", 1, {}}, std::nullopt, false, true);
  send(R"({"type":"ready"})");
  EXPECT_TRUE(calls_of("renderChapter").empty()) << "John 3 would hide the message";
  EXPECT_EQ(calls_of("showMessage").back(), "Tobit is not in KJV.");

  // The page crashed and loads again: a chapter is asked for, then an open fails.
  runtime.fail_process(0);
  pump_messages();
  // The second half proves nothing unless the page is unready again: with a ready page Genesis 2
  // would render at once instead of waiting.
  ASSERT_FALSE(reader().host->ready());
  // Removes the Tobit message of the first half, which would otherwise satisfy the check that a
  // message was shown.
  scripts().clear();
  // Has to come before the table is dropped, since this open must succeed for a render to be
  // waiting when the next one fails.
  reader().open_reference("GEN.2.1", true);
  ASSERT_TRUE(
      fixture.app->store()->write([](Connection& c) { return c.exec("DROP TABLE version_book"); }));
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
  send(R"({"type":"ready"})");
  EXPECT_TRUE(calls_of("renderChapter").empty()) << "Genesis 2 would hide the failure";
  ASSERT_FALSE(calls_of("showMessage").empty());
  EXPECT_TRUE(
      calls_of("showMessage").back().get<std::string>().starts_with("Could not open the chapter: "))
      << calls_of("showMessage").back();
  EXPECT_FALSE(reader().pending_render());
}

TEST_F(ReaderViewTest, EachReadyResendsTheSettingsThenWhatThePaneShows) {
  open_ready_window();
  send(R"({"type":"topVerse","ref":"JHN.3.5"})");  // not this chapter: ignored
  // Moves from Genesis 1 to Genesis 2, so the top verse sent next belongs to the shown chapter and
  // is accepted.
  reader().step_chapter(1);
  send(R"({"type":"topVerse","ref":"GEN.2.1"})");
  scripts().clear();

  send(R"({"type":"ready"})");  // the page reloaded after a crash
  EXPECT_EQ(functions(), (std::vector<std::string>{"applySettings", "renderChapter"}));
  auto render = calls_of("renderChapter").at(0);
  EXPECT_EQ(render["scrollTo"], "GEN.2.1") << "the last accepted top verse";
  EXPECT_EQ(render["flash"], false);

  // A missing book still counts as a move: the position becomes Tobit 1 and the message is kept,
  // so a later "ready" shows the message again instead of a chapter.
  reader().open_position({"kjv", "TOB", 1, {}}, std::nullopt, false, true);
  EXPECT_EQ(calls_of("showMessage").back(), "Tobit is not in KJV.");
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "TOB", 1, {}}));
  EXPECT_EQ(reader().message, "Tobit is not in KJV.");
  scripts().clear();
  send(R"({"type":"ready"})");
  EXPECT_EQ(functions(), (std::vector<std::string>{"applySettings", "showMessage"}));
  EXPECT_EQ(calls_of("showMessage").at(0), "Tobit is not in KJV.");
  // Two moves, the step and the Tobit open, give three calls apiece. The top verses and the
  // repeated "ready" add none.
  EXPECT_EQ(neighbours->calls, (std::vector<std::string>{"sidebar", "note panel", "chip", "sidebar",
                                                         "note panel", "chip"}))
      << "every move, in order";
}

TEST_F(ReaderViewTest, AFailedOpenShowsItsErrorAndKeepsThePosition) {
  open_ready_window();
  ASSERT_TRUE(
      fixture.app->store()->write([](Connection& c) { return c.exec("DROP TABLE version_book"); }));
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
  // Unlike a missing book, which moves the position, a database error leaves it where it was.
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}}));
  ASSERT_FALSE(calls_of("showMessage").empty());
  EXPECT_TRUE(calls_of("showMessage")
                  .back()
                  .get<std::string>()
                  .starts_with("Could not open the chapter: Database error: "))
      << calls_of("showMessage").back();
  EXPECT_EQ(reader().history().back.size(), 1u) << "the history step stays";
}

TEST_F(ReaderViewTest, TopVerseUpdatesOnlyVersesOfTheShownChapter) {
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
  // Opening John 3 may leave a save due; writing it now means the loop sees just what the top
  // verses cause.
  reader().save_position();
  ASSERT_FALSE(reader().position_save_pending());

  struct Case {
    const char* body;
    std::optional<std::int64_t> verse;
    bool save_due;
  };
  // The rows share one reader and run in order. The first sets verse 16, and the five after it
  // must leave that 16 alone: two name other chapters, one lacks a verse, one is a number and one
  // has no ref.
  const Case cases[] = {
      {R"({"type":"topVerse","ref":"JHN.3.16"})", 16, true},
      {R"({"type":"topVerse","ref":"JHN.4.2"})", 16, false},
      {R"({"type":"topVerse","ref":"GEN.1.1"})", 16, false},
      {R"({"type":"topVerse","ref":"JHN.3"})", 16, false},
      {R"({"type":"topVerse","ref":16})", 16, false},
      {R"({"type":"topVerse"})", 16, false},
      {R"({"type":"topVerse","ref":"JHN.3.2"})", 2, true},
  };
  for (const Case& c : cases) {
    send(c.body);
    EXPECT_EQ(reader().current_position()->verse, c.verse) << c.body;
    EXPECT_EQ(reader().position_save_pending(), c.save_due) << c.body;
    // Clears the due save, so the next row's flag comes from its own message.
    reader().save_position();
  }
  EXPECT_EQ(load_setting(*fixture.app->store(), READER_POSITION_KEY).value(),
            R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":2})");
  EXPECT_EQ(reader().history().back.size(), 1u) << "a top verse is no move";
}

TEST_F(ReaderViewTest, SettingsReachThePageWithTheThemeBackground) {
  open_ready_window();
  // A reference into the app's own settings, so edits here are what apply_reader_settings sends
  // on.
  ReaderLayout& layout = fixture.app->reader_settings().layout;
  layout.fontFamily = "Georgia, serif";
  layout.lineHeight = 1.5;
  layout.paragraphSpacing = 0.5;
  layout.maxWidth = 40;
  layout.margin = 24;
  layout.justify = true;
  layout.showVerseNumbers = false;
  layout.showHeadings = true;
  layout.showFootnotes = false;
  layout.redLetters = true;
  layout.showNoteMarkers = false;
  struct Case {
    std::size_t theme;
    double size;
    const char* background;  // the theme's page colour, as the host paints it
    const char* settings;    // the page's argument
  };
  // JSON cannot express infinity, so an infinite size has to reach the page as null.
  const double infinite = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, 14, "255,255,255,255", R"({"theme":"light","size":14})"},
      {1, 15, "255,244,236,216", R"({"theme":"sepia","size":15})"},
      {2, 16.5, "255,251,250,246", R"({"theme":"paper","size":16.5})"},
      {3, 17, "255,30,30,32", R"({"theme":"dark","size":17})"},
      {4, 18, "255,0,0,0", R"({"theme":"midnight","size":18})"},
      {5, infinite, "255,0,0,0", R"({"theme":"contrast","size":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ASSERT_TRUE(shell::choose_theme_in(fixture.app->reader_settings(), c.theme, false));
    layout.fontSize = c.size;
    scripts().clear();
    window->apply_reader_settings();
    EXPECT_EQ(last_call("put_DefaultBackgroundColor"),
              std::string("put_DefaultBackgroundColor ") + c.background);
    // Applying settings sends one script; the chapter is not rendered again.
    ASSERT_EQ(scripts().size(), 1u);
    const std::string& script = scripts()[0];
    ASSERT_TRUE(script.starts_with("window.reader.applySettings(") && script.ends_with(")"))
        << script;
    json::Value expected = json::parse_strict(
                               R"({"font":"Georgia, serif","line":1.5,"para":0.5,"width":40,
                                   "margin":24,"justify":true,"verseNumbers":false,
                                   "headings":true,"footnotes":false,"redLetters":true,
                                   "noteMarkers":false})")
                               .value();
    // Adds the row's theme and size to the members all rows share.
    expected.update(json::parse_strict(c.settings).value());
    EXPECT_EQ(calls_of("applySettings").at(0), expected);
  }
  EXPECT_EQ(reader_preset_names().front(), "Compact");
}

TEST_F(ReaderViewTest, SelectionsKeepOnlyWellFormedVerseKeys) {
  open_ready_window();
  // Of the four refs one survives: 3 is no string, "JHN.3" lacks a verse and "JHN.3.17.1" has a
  // part too many. The text is kept whole even so.
  send(R"({"type":"selection","refs":["JHN.3.16",3,"JHN.3","JHN.3.17.1"],"text":"For God"})");
  EXPECT_EQ(reader().selection().refs, (std::vector<VerseKey>{{"JHN", 3, 16}}));
  EXPECT_EQ(reader().selection().text, "For God");
  // Missing members count as empty, so the earlier selection is cleared rather than kept.
  send(R"({"type":"selection"})");
  EXPECT_TRUE(reader().selection().refs.empty());
  EXPECT_TRUE(reader().selection().text.empty());
  send(R"({"type":"selection","refs":["GEN.1.1"],"text":"In"})");
  reader().step_chapter(1);
  EXPECT_TRUE(reader().selection().refs.empty()) << "a move empties the selection";
}

TEST_F(ReaderViewTest, AMissingBookShowsItsBoxOnlyAfterTheMessageEventReturned) {
  open_ready_window();
  on_box = [this] {
    // The page's callback is back in the host: a message sent now is not dropped.
    send(R"({"type":"selection","refs":["GEN.1.2"],"text":"And"})");
  };
  send(R"({"type":"openPassage","ref":"TOB.1.1"})");
  EXPECT_TRUE(boxes.empty()) << "no modal box inside the web view's message event";
  pump_messages();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Tobit is not in any installed version."}));
  // Shows that the message sent from on_box was handled while the box was up.
  EXPECT_EQ(reader().selection().refs, (std::vector<VerseKey>{{"GEN", 1, 2}}));

  send(R"({"type":"openPassage","ref":"JHN.3.16-17"})");
  EXPECT_EQ(reader().current_position()->bookId, "GEN") << "deferred";
  pump_messages();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, 16}));
  EXPECT_EQ(calls_of("renderChapter").back()["flash"], false) << "page links never flash";
  for (const char* ignored :
       {R"({"type":"openPassage","ref":"JHN"})", R"({"type":"openPassage","ref":"XYZ.1.1"})",
        R"({"type":"openPassage"})"}) {
    send(ignored);
  }
  pump_messages();
  // Tobit is a known book that no version has, so it earned a box; an unknown code, a ref without
  // a verse and a missing ref are dropped silently.
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ReaderViewTest, PageLinksReachTheirPanesAfterTheEventAndOnlyWithTheirMembers) {
  open_ready_window();
  neighbours->calls.clear();
  send(R"({"type":"openNote","id":"n1"})");
  send(R"({"type":"openStudy","id":"s1"})");
  send(R"({"type":"openNote","id":7})");
  send(R"({"type":"openStudy"})");
  EXPECT_TRUE(neighbours->calls.empty()) << "all deferred";
  pump_messages();
  EXPECT_EQ(neighbours->calls, (std::vector<std::string>{"note n1", "study s1"}));
  EXPECT_EQ(window->layout_state().view, shell::ViewTab::Studies);

  neighbours->calls.clear();
  // A fractional index, a missing version, and an index of 2^64 - 1, beyond a signed 64-bit
  // integer, are each ignored. The recorder has no call for retellings, so the unchanged view
  // below is the sign that none opened.
  send(R"({"type":"openRetelling","versionId":"tales","idx":2.5})");
  send(R"({"type":"openRetelling","idx":1})");
  send(R"({"type":"openRetelling","versionId":"kjv","idx":18446744073709551615})");
  send(R"("ready")");
  send(R"({"type":"somethingElse"})");
  pump_messages();
  EXPECT_TRUE(neighbours->calls.empty());
  EXPECT_EQ(window->layout_state().view, shell::ViewTab::Studies);

  send(R"({"type":"openNote","id":"n2"})");
  // The note's task is still queued when its window goes, so running it must not reach the reader
  // or its neighbours.
  DestroyWindow(window->hwnd());
  window.reset();  // the window's record goes with it
  shell::drain_ui_tasks();
  EXPECT_TRUE(neighbours->calls.empty()) << "the window went before the task ran";
}

TEST_F(ReaderViewTest, ReferencesShowTheReadViewAndVersionsSwitchToTheSamePlace) {
  VersionRecord asv = corvanel::testing::test_version("asv", "Revised Version");
  asv.abbrev = "ASV";
  corvanel::testing::install_bible(*fixture.app->store(), asv,
                                   corvanel::testing::two_book_bible("ASV "));
  open_ready_window();
  // Leaves the Read view first, so the reference has to bring it back.
  window->select_view(shell::ViewTab::Studies);
  reader().open_reference("JHN.3.16", false);
  EXPECT_EQ(window->layout_state().view, shell::ViewTab::Read);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, 16}));

  reader().switch_version("asv");
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"asv", "JHN", 3, 16}));
  EXPECT_EQ(calls_of("renderChapter").back()["scrollTo"], "JHN.3.16");
  EXPECT_EQ(window->panes().reader->current_version()->abbrev, "ASV");
  std::size_t renders = calls_of("renderChapter").size();
  // Neither the version already shown nor an unknown id may render again.
  reader().switch_version("asv");
  reader().switch_version("gone");
  EXPECT_EQ(calls_of("renderChapter").size(), renders) << "nothing to switch to";

  ASSERT_TRUE(fixture.app->store()->write(
      [](Connection& c) { return c.exec("DELETE FROM version WHERE id = 'asv'"); }));
  reader().reload_versions();
  EXPECT_EQ(reader().current_position(), std::nullopt);
  EXPECT_EQ(calls_of("renderChapter").size(), renders) << "the page is left as it was";
  // With no position left there is no place to carry over, so the version opens at its first
  // chapter and not at John 3:16.
  reader().switch_version("kjv");
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}})) << "its start";
}

TEST_F(ReaderViewTest, ToolbarStepsChaptersAcrossBooksAndWalksTheHistory) {
  open_ready_window();
  HWND hwnd = window->hwnd();
  // Sends what a real button sends: its id and BN_CLICKED packed in one word, with its handle.
  // SendMessageW returns after the window has handled it, so results can be checked without
  // pumping.
  auto click = [&](int id) {
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window->toolbar_button(id)));
  };
  EXPECT_FALSE(IsWindowEnabled(window->toolbar_button(shell::ids::PREVIOUS_CHAPTER)));
  EXPECT_TRUE(IsWindowEnabled(window->toolbar_button(shell::ids::NEXT_CHAPTER)));
  click(shell::ids::NEXT_CHAPTER);
  click(shell::ids::NEXT_CHAPTER);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, {}}));
  EXPECT_FALSE(IsWindowEnabled(window->toolbar_button(shell::ids::NEXT_CHAPTER)));
  // The message reaches the window even though the button is disabled, so the command itself must
  // also stop at the last chapter.
  click(shell::ids::NEXT_CHAPTER);
  EXPECT_EQ(reader().current_position()->bookId, "JHN") << "nothing after the last chapter";
  EXPECT_EQ(calls_of("renderChapter").size(), 2u);

  // Going back must store the place as last scrolled, so Forward returns to John 3:7 rather than
  // to the top of the chapter.
  send(R"({"type":"topVerse","ref":"JHN.3.7"})");
  click(shell::ids::BACK);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 2, {}}));
  EXPECT_TRUE(IsWindowEnabled(window->toolbar_button(shell::ids::FORWARD)));
  click(shell::ids::FORWARD);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, 7}));
  EXPECT_EQ(calls_of("renderChapter").back()["scrollTo"], "JHN.3.7");
  click(shell::ids::PREVIOUS_CHAPTER);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 2, {}}));
  EXPECT_FALSE(IsWindowEnabled(window->toolbar_button(shell::ids::FORWARD)))
      << "a recorded move ends the forward list";
  EXPECT_EQ(win::get_window_text(hwnd), "Genesis 2 (KJV) \u2014 Corvanel");
  // The newest place comes first in the recent list, and a chapter without a verse is stored with
  // null.
  EXPECT_TRUE(load_setting(*fixture.app->store(), READER_RECENT_KEY)
                  .value()
                  .value_or("")
                  .starts_with(R"([{"versionId":"kjv","bookId":"GEN","chapter":2,"verse":null},)"));
}

}  // namespace
}  // namespace corvanel::reader
