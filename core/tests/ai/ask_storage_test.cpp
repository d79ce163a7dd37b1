/*
 * Checks how Ask AI conversations are stored and shown: session and exchange rows, status words,
 * the stored context JSON and the JSON object built for the view. The fixture writes its rows with
 * raw SQL, so the reading functions also meet column values chosen by hand, such as a null cost or
 * text in a number column. Database cases change a row and then read it back through
 * ask_exchanges. The fixture puts each exchange in session "s", so a case adds that session first.
 * The status, context and view cases are plain calls that need no store.
 */
#include "ai/ask_storage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db_test_support.h"

namespace corvanel {
namespace {

class AskStorage : public testing::StoreTest {
 protected:
  // The values go in by position, so their order must match the columns of ask_session. Both
  // arguments are pasted between quotes unescaped and must not contain a single quote.
  void add_session(const std::string& id, const std::string& updated) {
    exec(fmt::format("INSERT INTO ask_session VALUES ('{}', NULL, 'T', '2026-01-01', '{}')", id,
                     updated));
  }
  // The cost is pasted without quotes, so "NULL" becomes an SQL null and "0" an integer literal,
  // which lets a case pick the stored type. The values must follow the order of
  // ASK_EXCHANGE_COLUMNS. An idx of 2 gives the question 'Q2'.
  void add_exchange(const std::string& id, int idx, const std::string& cost = "NULL") {
    exec(fmt::format(
        "INSERT INTO ask_exchange ({}) VALUES ('{}', 's', {}, 'Q{}', 'A', '[]', 'c', 'done', "
        "'m', {})",
        ASK_EXCHANGE_COLUMNS, id, idx, idx, cost));
  }
  // Reads the whole session again on each call, so a check sees what the last update left in the
  // database. An unknown id fails the test but still returns an empty exchange, which lets the
  // later checks run.
  AskExchange exchange(const std::string& id) {
    auto rows = ask_exchanges(*store_, "s");
    EXPECT_TRUE(rows);
    for (const auto& row : *rows) {
      if (row.id == id) return row;
    }
    ADD_FAILURE() << "no exchange " << id;
    return {};
  }
};

TEST_F(AskStorage, ListHoldsTheFiftyNewestConversations) {
  // Ids and seconds are zero-padded, so text order equals time order. Of the 51 sessions s00 is
  // the oldest and drops off the list, which leaves s50 first and s01 last.
  for (int i = 0; i < 51; ++i)
    add_session(fmt::format("s{:02}", i), fmt::format("2026-01-01 00:00:{:02}.000", i));
  auto sessions = list_ask_sessions(*store_);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 50u);
  EXPECT_EQ(sessions->front().id, "s50");
  EXPECT_EQ(sessions->back().id, "s01");

  // The result has two layers: the outer one says whether the query worked, the inner one whether
  // a row was found. An unknown id is therefore a success that holds nothing.
  auto one = ask_session(*store_, "s07");
  ASSERT_TRUE(one);
  ASSERT_TRUE(*one);
  EXPECT_EQ((*one)->title, "T");
  auto none = ask_session(*store_, "unknown");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(AskStorage, ExchangesComeInIdxOrderWithIntegerCostsAsDoubles) {
  add_session("s", "u");
  // The rows go in as 2, 0, 1, so neither insertion order nor its reverse can pass for idx order.
  add_exchange("e2", 2, "0");
  add_exchange("e0", 0, "NULL");
  add_exchange("e1", 1, "0.25");
  auto rows = ask_exchanges(*store_, "s");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0],
            (AskExchange{"e0", "s", 0, "Q0", "A", "[]", "c", "done", "m", std::nullopt}));
  EXPECT_EQ((*rows)[1].costUSD, 0.25);
  // A stored integer 0 is a known cost of 0.0 and must stay distinct from the null cost of e0.
  EXPECT_EQ((*rows)[2].costUSD, 0.0);

  auto empty = ask_exchanges(*store_, "unknown");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // One row whose idx is not a number makes the whole read fail; the two good rows are not
  // returned without it.
  exec("UPDATE ask_exchange SET idx = 'x' WHERE id = 'e1'");
  auto damaged = ask_exchanges(*store_, "s");
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().is_database());
}

TEST_F(AskStorage, AnswerUpdateKeepsAbsentColumnsAndCostUpdateClearsThem) {
  add_session("s", "u");
  add_exchange("e", 0, "1.5");
  // Here nullopt means "leave the column alone": the answer stays "A" while the status changes.
  ASSERT_TRUE(update_exchange_answer(*store_, "e", std::nullopt, ExchangeStatus::Error));
  EXPECT_EQ(exchange("e").answerMarkdown, "A");
  EXPECT_EQ(exchange("e").status, "error");
  // An empty string is a value, unlike nullopt, so it overwrites the answer.
  ASSERT_TRUE(update_exchange_answer(*store_, "e", std::string(), std::nullopt));
  EXPECT_EQ(exchange("e").answerMarkdown, "");
  EXPECT_EQ(exchange("e").status, "error");
  ASSERT_TRUE(update_exchange_answer(*store_, "e", "New", ExchangeStatus::Cancelled));
  EXPECT_EQ(exchange("e").status, "cancelled");

  ASSERT_TRUE(update_exchange_cost(*store_, "e", "x/y", 0.5));
  EXPECT_EQ(exchange("e").model, "x/y");
  EXPECT_EQ(exchange("e").costUSD, 0.5);
  // In the cost update nullopt writes null, the opposite of its meaning in the answer update.
  ASSERT_TRUE(update_exchange_cost(*store_, "e", std::nullopt, std::nullopt));
  EXPECT_EQ(exchange("e").model, std::nullopt);
  EXPECT_EQ(exchange("e").costUSD, std::nullopt);
  // An update that matches no row still succeeds, so the result does not tell a caller that the
  // exchange is gone.
  EXPECT_TRUE(update_exchange_cost(*store_, "no such row", "m", 1.0));
}

TEST(AskStatus, OnlyTheFourExactWordsAreNotDone) {
  // Case and spaces count, so "Error" and " error" fall to Done just like an unknown word or an
  // empty text.
  const std::pair<const char*, ExchangeStatus> cases[] = {
      {"pending", ExchangeStatus::Pending}, {"streaming", ExchangeStatus::Streaming},
      {"error", ExchangeStatus::Error},     {"cancelled", ExchangeStatus::Cancelled},
      {"done", ExchangeStatus::Done},       {"", ExchangeStatus::Done},
      {"Error", ExchangeStatus::Done},      {" error", ExchangeStatus::Done},
      {"whatever", ExchangeStatus::Done},
  };
  for (const auto& [text, status] : cases) EXPECT_EQ(parse_exchange_status(text), status) << text;
}

TEST(AskContextJson, StoredFormIsCompactAndReadsBack) {
  // The first item has no file name, so its member is left out instead of being written as null.
  // The quotes, line break and backslash in the contents show the escaping.
  std::vector<AskContextItem> items = {
      {"a", AskContextKind::Passage, "John 3:16", "# Passage\n\"x\"", std::nullopt},
      {"b", AskContextKind::File, "File: n.txt", "C:\\n.txt", "n.txt"},
  };
  std::string text = context_items_json(items);
  EXPECT_EQ(
      text,
      R"([{"id":"a","kind":"passage","label":"John 3:16","content":"# Passage\n\"x\""},)"
      R"({"id":"b","kind":"file","label":"File: n.txt","content":"C:\\n.txt","fileName":"n.txt"}])");
  EXPECT_EQ(parse_ask_context_items(text), items);
  EXPECT_EQ(context_items_json({}), "[]");
}

TEST(AskContextJson, UnreadableTextReadsAsNoContext) {
  // One bad item discards the whole list: a good item followed by 1 gives 0, not 1. Repeated keys,
  // text after the array and a capital in the kind are refused too. The last row shows what is
  // tolerated: a null fileName and an unknown member.
  const std::pair<const char*, std::size_t> cases[] = {
      {"[]", 0},
      {" [ ] ", 0},
      {"not json", 0},
      {"[] x", 0},
      {"{}", 0},
      {R"([{"id":"a","kind":"scroll","label":"L","content":"C"}])", 0},
      {R"([{"id":"a","kind":"Passage","label":"L","content":"C"}])", 0},
      {R"([{"id":"a","kind":"notes","label":"L"}])", 0},
      {R"([{"id":"a","kind":"notes","label":"L","content":5}])", 0},
      {R"([{"id":"a","id":"b","kind":"notes","label":"L","content":"C"}])", 0},
      {R"([{"id":"a","kind":{"file":1},"label":"L","content":"C"}])", 0},
      {R"([{"id":"a","kind":{"file":null,"notes":null},"label":"L","content":"C"}])", 0},
      {R"([{"id":"a","kind":"notes","label":"L","content":"C","fileName":3}])", 0},
      {R"([{"id":"a","kind":"notes","label":"L","content":"C"}, 1])", 0},
      {R"([{"id":"a","kind":"notes","label":"L","content":"C","fileName":null,"x":[1]}])", 1},
  };
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(parse_ask_context_items(text).size(), count) << text;
  }
  EXPECT_TRUE(parse_ask_context_items(AskExchange{}).empty());

  // The kind may also be an object with one key whose value is null. The table above shows two
  // keys, or a value of 1, being refused.
  auto object_form = parse_ask_context_items(
      R"([{"id":"f","kind":{"file":null},"label":"F","content":"C","extra":true}])");
  ASSERT_EQ(object_form.size(), 1u);
  EXPECT_EQ(object_form[0], (AskContextItem{"f", AskContextKind::File, "F", "C", std::nullopt}));
}

TEST(ExchangeView, MembersFollowLiveAnswerErrorAndMeta) {
  AskExchange stored{"e1",
                     "s",
                     0,
                     "Why?",
                     "Because.",
                     R"([{"id":"1","kind":"reading","label":"A","content":""},)"
                     R"({"id":"2","kind":"notes","label":"B \"q\"","content":""},)"
                     R"({"id":"3","kind":"study","label":"C","content":""}])",
                     "c",
                     "done",
                     std::nullopt,
                     std::nullopt};
  AskExchange failed = stored;
  failed.status = "error";
  failed.contextJSON = "oops";
  AskExchange streaming = stored;
  streaming.status = "streaming";
  // The expected text is the whole object with its members in alphabetical order, so a member that
  // should be absent is checked as strictly as one that should be present.
  struct Case {
    const char* name;
    const AskExchange& exchange;
    std::optional<LiveAnswer> live;
    std::optional<std::string> error;
    std::optional<std::string> meta;
    const char* expected;
  };
  // A live answer replaces the stored text and turns streaming on, and in those rows neither the
  // meta nor the default error text appears. Without one, an error status brings the default text
  // unless another is given. The status stays the stored word, so an exchange left at "streaming"
  // still reports streaming as false.
  const Case cases[] = {
      {"stored",
       stored,
       {},
       {},
       "m · $0.01",
       R"({"answer":"Because.","context":"A · B \"q\" · C","id":"e1","meta":"m · $0.01",)"
       R"("question":"Why?","status":"done","streaming":false})"},
      {"empty meta",
       stored,
       {},
       {},
       "",
       R"({"answer":"Because.","context":"A · B \"q\" · C","id":"e1","question":"Why?",)"
       R"("status":"done","streaming":false})"},
      {"stored error",
       failed,
       {},
       {},
       {},
       R"({"answer":"Because.","context":"","error":"This answer did not finish. Press Retry.",)"
       R"("id":"e1","question":"Why?","status":"error","streaming":false})"},
      {"given error",
       failed,
       {},
       "Stopped.",
       {},
       R"({"answer":"Because.","context":"","error":"Stopped.","id":"e1","question":"Why?",)"
       R"("status":"error","streaming":false})"},
      {"left streaming",
       streaming,
       {},
       {},
       {},
       R"({"answer":"Because.","context":"A · B \"q\" · C","id":"e1","question":"Why?",)"
       R"("status":"streaming","streaming":false})"},
      {"live",
       failed,
       LiveAnswer{"So far", "Thinking…"},
       {},
       "hidden",
       R"({"answer":"So far","context":"","id":"e1","question":"Why?","status":"error",)"
       R"("statusText":"Thinking…","streaming":true})"},
      {"live without status",
       failed,
       LiveAnswer{"", ""},
       {},
       {},
       R"({"answer":"","context":"","id":"e1","question":"Why?","status":"error","streaming":true})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::dump(exchange_view_json(c.exchange, c.live, c.error, c.meta)), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace corvanel
