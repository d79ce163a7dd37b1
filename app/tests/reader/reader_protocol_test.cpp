// The reader's side of the reader page's protocol, checked against the table written beside the
// page (app/web/reader-protocol.json): every script it runs calls a function the page offers,
// with an argument of the table's shape, and every message member it reads is one the page
// posts, with the type it reads it as.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "canon/verse_key.h"
#include "fixtures/bible_fixture.h"
#include "reader/reader_window_fixture.h"
#include "reader/reader_view.h"
#include "scripture/reference.h"
#include "scripture/scripture.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "util/json.h"
#include "util/platform.h"
#include "web/fake_webview_runtime.h"
#include "web/webview_host.h"

namespace corvanel::reader {
namespace {

// Checks values against the table's type texts: string, number, integer, boolean, verseKey,
// a name under "types" (an object's members, "?" marking optional ones, or an enum), "T[]" and
// "T|null".
class ProtocolTypes {
 public:
  explicit ProtocolTypes(json::Value types) : types_(std::move(types)) {}

  // Empty when the value fits; else where and why it does not.
  std::string mismatch(const json::Value& value, std::string type, const std::string& at) const {
    if (type.ends_with("|null")) {
      if (value.is_null()) return {};
      type.resize(type.size() - 5);
    }
    if (type.ends_with("[]")) {
      if (!value.is_array()) return at + ": not a list";
      for (std::size_t i = 0; i < value.size(); ++i) {
        std::string why =
            mismatch(value[i], type.substr(0, type.size() - 2), at + "[" + std::to_string(i) + "]");
        if (!why.empty()) return why;
      }
      return {};
    }
    bool fits = true;
    if (type == "string") {
      fits = value.is_string();
    } else if (type == "number") {
      fits = value.is_number();
    } else if (type == "integer") {
      fits = value.is_number_integer();
    } else if (type == "boolean") {
      fits = value.is_boolean();
    } else if (type == "verseKey") {
      fits = value.is_string() && parse_verse_key(value.get<std::string>()).has_value();
    } else if (types_.contains(type)) {
      return named_mismatch(value, types_[type], at);
    } else {
      return at + ": the table has no type " + type;
    }
    return fits ? std::string() : at + ": not a " + type + ": " + json::dump(value);
  }

 private:
  std::string named_mismatch(const json::Value& value, const json::Value& spec,
                             const std::string& at) const {
    if (spec.contains("enum")) {
      for (const auto& allowed : spec["enum"]) {
        if (allowed == value) return {};
      }
      return at + ": " + json::dump(value) + " is not one of " + json::dump(spec["enum"]);
    }
    if (!value.is_object()) return at + ": not an object";
    for (const auto& [key, member_type] : spec.items()) {
      bool optional = key.ends_with("?");
      std::string name = optional ? key.substr(0, key.size() - 1) : key;
      if (!value.contains(name)) {
        if (optional) continue;
        return at + "." + name + ": missing";
      }
      std::string why = mismatch(value[name], member_type.get<std::string>(), at + "." + name);
      if (!why.empty()) return why;
    }
    for (const auto& [name, member] : value.items()) {
      if (!spec.contains(name) && !spec.contains(name + "?"))
        return at + "." + name + ": not in the table";
    }
    return {};
  }

  json::Value types_;
};

std::string protocol_path() {
  if (const char* path = std::getenv("CORVANEL_READER_PROTOCOL")) return path;
  return CORVANEL_READER_PROTOCOL;
}

class ReaderProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto text = read_file(protocol_path());
    if (!text) GTEST_SKIP() << "no protocol table at " << protocol_path();
    table = json::parse_strict(*text).value();
    seams_.emplace(fixture.app, runtime);
    set_up_library();
  }
  void TearDown() override {
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    shell::testing::pump_messages();
    seams_.reset();
  }

  // A Bible whose Genesis 1 carries a highlight, a note, a study and a retelling.
  void set_up_library() {
    Store& store = *fixture.app->store();
    corvanel::testing::install_bible(store, corvanel::testing::test_version("kjv", "KJV"),
                                     corvanel::testing::two_book_bible());
    VersionRecord tales = corvanel::testing::test_version("tales", "Tales");
    tales.kind = "companion";
    ASSERT_TRUE(store.write([&](Connection& c) -> Status {
      Status done = upsert_version(c, tales);
      for (const char* sql :
           {"INSERT INTO companion_section(versionId, idx, groupTitle, title, html, plainText) "
            "VALUES ('tales', 0, 'G', 'Creation', '<p>Once</p>', 'Once')",
            "INSERT INTO companion_ref(versionId, sectionIdx, bookId, chapterStart, chapterEnd) "
            "VALUES ('tales', 0, 'GEN', 1, 2)",
            "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
            "createdAt, updatedAt) VALUES ('h1', 'GEN', 1, 1, 1, 2, 'green', "
            "'2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
            "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, "
            "markdown, createdAt, updatedAt) VALUES ('n1', 'GEN', 1, 3, 1, 3, 'Light', "
            "'2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
            "INSERT INTO study(id, title, question, answerMarkdown, createdAt, updatedAt) "
            "VALUES ('s1', 'Days', '', '', '2024-01-01 00:00:00.000', "
            "'2024-01-01 00:00:00.000')",
            "INSERT INTO study_ref(studyId, bookId, chapter) VALUES ('s1', 'GEN', 1)"}) {
        if (done) done = c.exec(sql);
      }
      return done;
    }));
  }

  json::Value table;
  shell::testing::AppFixture fixture;
  web::testing::FakeRuntime runtime;
  std::shared_ptr<shell::MainWindow> window;

 private:
  std::optional<testing::ReaderSeams> seams_;
};

TEST_F(ReaderProtocolTest, EveryScriptCallsAPageFunctionWithAnArgumentOfItsShape) {
  window = shell::MainWindow::create(fixture.app);
  ASSERT_TRUE(window);
  runtime.complete_environment();
  runtime.complete_controller(0);
  runtime.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  auto& reader = dynamic_cast<ReaderView&>(*window->panes().reader);
  reader.open_reference("GEN.1.2", true);
  reader.open_position({"kjv", "TOB", 1, {}}, std::nullopt, false, true);
  reader.open_retelling("tales", 0);
  for (std::size_t theme = 0; theme < 6; ++theme) {
    ASSERT_TRUE(shell::choose_theme_in(fixture.app->reader_settings(), theme, false));
    window->apply_reader_settings();
  }
  reader.open_reference("GEN.1.2", false);
  reader.apply_selection_action("highlight", "green", {{"GEN", 1, 1}}, "In");

  ProtocolTypes types(table["types"]);
  std::set<std::string> called;
  for (const std::string& script : runtime.controls.at(0)->scripts) {
    SCOPED_TRACE(script.substr(0, 120));
    ASSERT_TRUE(script.starts_with("window.reader.") && script.ends_with(")"));
    std::size_t open = script.find('(');
    std::string function = script.substr(14, open - 14);
    ASSERT_TRUE(table["functions"].contains(function)) << function;
    const json::Value& spec = table["functions"][function];
    EXPECT_TRUE(spec["calledByHost"].get<bool>()) << function;
    ASSERT_EQ(spec["arguments"].size(), 1u) << function;
    auto argument = json::parse_strict(script.substr(open + 1, script.size() - open - 2));
    ASSERT_TRUE(argument) << function;
    EXPECT_EQ(types.mismatch(*argument, spec["arguments"][0].get<std::string>(), function), "");
    called.insert(function);
  }
  EXPECT_EQ(called, (std::set<std::string>{"applyAnnotations", "applySettings", "renderChapter",
                                           "showMessage"}));
}

TEST_F(ReaderProtocolTest, EveryMemberTheReaderReadsIsOneThePagePosts) {
  using Accepts = std::set<std::string>;  // the table types the reader reads a member as
  const Accepts text = {"string", "verseKey"};
  struct Read {
    const char* list;  // "posts", or "hostPosts" for the bridge's own messages
    const char* type;
    std::vector<std::pair<const char*, Accepts>> members;
  };
  const Read reads[] = {
      {"posts", "ready", {}},
      {"posts", "jsError", {}},
      // References are parsed by the reader itself, so any text will do.
      {"posts", "topVerse", {{"ref", text}}},
      {"posts", "selection", {{"refs", {"verseKey[]"}}, {"text", {"string"}}}},
      {"posts",
       "selectionAction",
       {{"action", {"SelectionAction", "string"}},
        {"color", {"HighlightColor|null", "string|null"}},
        {"refs", {"verseKey[]"}},
        {"text", {"string"}}}},
      {"posts", "openPassage", {{"ref", text}}},
      {"posts", "openNote", {{"id", {"string"}}}},
      {"posts", "openStudy", {{"id", {"string"}}}},
      {"posts", "openRetelling", {{"versionId", {"string"}}, {"idx", {"integer"}}}},
      {"hostPosts",
       "contextMenu",
       {{"hasSelection", {"boolean"}}, {"href", {"string|null"}}, {"verse", {"verseKey|null"}}}},
  };
  std::size_t page_posts = 0;
  for (const Read& read : reads) {
    SCOPED_TRACE(read.type);
    ASSERT_TRUE(table[read.list].contains(read.type));
    if (std::string(read.list) == "posts") ++page_posts;
    for (const auto& [name, accepts] : read.members) {
      ASSERT_TRUE(table[read.list][read.type].contains(name)) << name;
      EXPECT_TRUE(accepts.contains(table[read.list][read.type][name].get<std::string>()))
          << name << " is posted as " << table[read.list][read.type][name];
    }
  }
  EXPECT_EQ(table["posts"].size(), page_posts) << "the page posts a message the reader ignores";
  EXPECT_EQ(table["handler"], "reader");
}

}  // namespace
}  // namespace corvanel::reader
