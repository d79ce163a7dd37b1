// The reader's side of the reader page's protocol, checked against the table written beside the
// page (app/web/reader-protocol.json): every script it runs calls a function the page offers,
// with an argument of the table's shape, and every message member it reads is one the page
// posts, with the type it reads it as.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "canon/verse_key.h"
#include "fixtures/bible_fixture.h"
#include "kit/win.h"
#include "reader/page_body.h"
#include "reader/reader_view.h"
#include "reader/reader_window_fixture.h"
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
    // A missing table fails: a test that passed without it would check nothing.
    auto text = read_file(protocol_path());
    ASSERT_TRUE(text) << "no protocol table at " << protocol_path();
    auto parsed = json::parse_strict(*text);
    ASSERT_TRUE(parsed) << "the protocol table at " << protocol_path() << " is not JSON";
    table = std::move(*parsed);
    seams_.emplace(fixture.app, runtime, [this](const win::MessageBoxRequest& request) {
      boxes.push_back(request.text);
    });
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
  std::vector<std::string> boxes;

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
  // A size the settings cannot hold as a number reaches the page as null.
  fixture.app->reader_settings().layout.fontSize = std::numeric_limits<double>::infinity();
  window->apply_reader_settings();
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

// A value of a table type, for messages made from the table.
json::Value sample(const json::Value& types, std::string type) {
  if (type.ends_with("|null")) type.resize(type.size() - 5);
  if (type.ends_with("[]")) {
    return json::Value::array({sample(types, type.substr(0, type.size() - 2))});
  }
  if (type == "string") return "In";
  if (type == "verseKey") return "GEN.1.1";
  if (type == "number") return 1.5;
  if (type == "integer") return 0;
  if (type == "boolean") return true;
  const json::Value& spec = types.at(type);
  if (spec.contains("enum")) return spec["enum"].at(0);
  json::Value object = json::Value::object();
  for (const auto& [key, member_type] : spec.items()) {
    std::string name = key.ends_with("?") ? key.substr(0, key.size() - 1) : key;
    object[name] = sample(types, member_type.get<std::string>());
  }
  return object;
}

// Whether a member posted as the table's type reads well as `kind`: a text member (string,
// verse key or a list of names) as a string, and the rest as themselves. A null counts as
// missing, so "T|null" reads as T does.
bool reads_as(const json::Value& types, std::string type, std::string_view kind) {
  if (type.ends_with("|null")) type.resize(type.size() - 5);
  if (kind == "string") {
    if (type == "string" || type == "verseKey") return true;
    if (!types.contains(type) || !types[type].contains("enum")) return false;
    for (const auto& name : types[type]["enum"]) {
      if (!name.is_string()) return false;
    }
    return true;
  }
  return type == kind;
}

TEST_F(ReaderProtocolTest, EveryMemberTheReaderReadsIsOneThePagePostsAsTheTypeItReads) {
  window = shell::MainWindow::create(fixture.app);
  ASSERT_TRUE(window);
  runtime.complete_environment();
  runtime.complete_controller(0);
  runtime.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  // Each message the table lists, with every member it may carry, goes through the reader's
  // handler while its reads are recorded; the menu's reads happen once the event has returned.
  std::vector<std::pair<std::string, std::string>> reads;  // member, kind
  struct Restore {
    MemberReadWatcher watcher;
    win::PopupSeams menus;
    ~Restore() {
      set_member_read_watcher(std::move(watcher));
      win::set_popup_seams(std::move(menus));
    }
  } restore{set_member_read_watcher([&](std::string_view member, std::string_view kind) {
              if (member != "type") reads.emplace_back(member, kind);  // the type is the key
            }),
            win::set_popup_seams({[](HWND, HMENU menu) {
              DestroyMenu(menu);
              return 0;
            }})};
  std::set<std::string> unread;
  for (const auto& [list, handler] : {std::pair{"posts", table["handler"].get<std::string>()},
                                      std::pair{"hostPosts", std::string("host")}}) {
    for (const auto& [type, members] : table[list].items()) {
      SCOPED_TRACE(type);
      json::Value body = json::Value::object();
      for (const auto& [name, member_type] : members.items()) {
        body[name] = sample(table["types"], member_type.get<std::string>());
      }
      body["type"] = type;
      reads.clear();
      runtime.send_message(0, json::dump(json::Value{{"handler", handler}, {"body", body}}));
      shell::testing::pump_messages();
      for (const auto& [member, kind] : reads) {
        if (!members.contains(member)) {
          ADD_FAILURE() << "the reader reads " << member << ", which the page never posts";
          continue;
        }
        EXPECT_TRUE(reads_as(table["types"], members[member].get<std::string>(), kind))
            << member << " is posted as " << members[member] << " and read as " << kind;
      }
      if (reads.empty() && !members.empty()) unread.insert(type);
    }
  }
  // Script errors and link activations are the host's; every other message that carries members
  // is acted on.
  EXPECT_EQ(unread, (std::set<std::string>{"jsError", "linkActivated"}));
}

}  // namespace
}  // namespace corvanel::reader
