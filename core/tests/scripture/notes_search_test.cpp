/*
 * Runs search_notes against rows placed in the notes_fts index and checks the hits, the marked
 * snippets, the kind filter, the limit and the error path. Typed text normally passes through
 * build_fts_query before it reaches the search; the last test skips that step. Rows must be added
 * before the search that should find them.
 */
#include "scripture/notes_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripture/search.h"
#include "scripture_fixture.h"

namespace corvanel {
namespace {

using testing::ScriptureStore;

// Rows are inserted straight into notes_fts, so a test can choose any kind, id and title without
// first storing the item they would describe.
class NotesSearchTest : public ::testing::Test {
 protected:
  void add(std::string_view kind, std::string_view ref_id, std::string_view title,
           std::string_view body) {
    db.write("INSERT INTO notes_fts(kind, refId, title, body) VALUES (?, ?, ?, ?)", kind, ref_id,
             title, body);
  }
  Result<std::vector<NotesSearchHit>> search(std::string_view typed,
                                             std::optional<std::vector<std::string>> kinds = {},
                                             std::int64_t limit = 200) {
    // A typed text that yields no query becomes an empty match text here, so the search still runs
    // and its result reaches the test.
    NotesSearchQuery query{build_fts_query(typed, false).value_or(""), limit, std::move(kinds)};
    return db.store().read([&](Connection& c) { return search_notes(query, c); });
  }
  // Keeps the order of the hits and any duplicates, so comparing with a one-element list also
  // proves that there was exactly one hit.
  static std::vector<std::string> kinds_of(const std::vector<NotesSearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit.kind);
    return out;
  }

  ScriptureStore db;
};

TEST_F(NotesSearchTest, HitsCarryTheirFieldsAndMarkedSnippet) {
  add("note", "n-1", "", "The good shepherd gives his life");
  add("favorite", "f-1", "Shepherd psalm", "");
  add("story", "kjv-ret:3", "Lost sheep", "A shepherd left the ninety and nine");
  auto hits = search("shepherd");
  ASSERT_TRUE(hits) << hits.error().format_message();
  ASSERT_EQ(hits->size(), 3u);
  // Hits are told apart by kind because this test fixes no ranking order between them.
  for (const NotesSearchHit& hit : *hits) {
    if (hit.kind == "note") {
      EXPECT_EQ(hit.refId, "n-1");
      EXPECT_EQ(hit.title, "");
      // The bytes 1 and 2 enclose the matched word. A hex escape in C++ takes in every hex digit
      // after it, so a marked word starting with a to f would need the literal split after the
      // escape; the s of shepherd ends it here.
      EXPECT_EQ(hit.snip, "The good \x01shepherd\x02 gives his life");
    } else if (hit.kind == "favorite") {
      // Its match came from the label; the empty body has nothing to mark.
      EXPECT_EQ(hit.title, "Shepherd psalm");
      EXPECT_EQ(hit.snip.find('\x01'), std::string::npos);
    } else {
      EXPECT_EQ(hit.refId, "kjv-ret:3");
      EXPECT_EQ(hit.title, "Lost sheep");
    }
  }
}

TEST_F(NotesSearchTest, KindFilterKeepsOnlyTheWantedKinds) {
  add("note", "n-1", "", "faith and hope");
  add("study", "s-1", "Faith", "faith alone");
  add("favorite", "f-1", "faith chapter", "");
  add("story", "v:1", "Faith story", "faith");
  struct Case {
    std::optional<std::vector<std::string>> kinds;
    std::vector<std::string> expected;  // sorted
  };
  // No list and an empty list are opposites: nullopt searches every kind and finds all four rows,
  // while an empty vector allows no kind and finds nothing. An unknown kind is not an error, just
  // no hits.
  const Case cases[] = {
      {std::nullopt, {"favorite", "note", "story", "study"}},
      {std::vector<std::string>{"study"}, {"study"}},
      {std::vector<std::string>{"note", "favorite", "story"}, {"favorite", "note", "story"}},
      {std::vector<std::string>{}, {}},
      {std::vector<std::string>{"nothing"}, {}},
  };
  for (const Case& c : cases) {
    auto hits = search("faith", c.kinds);
    ASSERT_TRUE(hits) << hits.error().format_message();
    auto kinds = kinds_of(*hits);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, c.expected);
  }
}

// The limit counts only rows of the wanted kinds: notes that rank higher cannot crowd a Study
// out of the page.
TEST_F(NotesSearchTest, StudiesAreFoundBehindBetterRankedNotes) {
  // With 210 matching notes and a limit of 200, a filter applied after the limit could be handed a
  // page made up of notes alone and return no study. The rows go in as one batch, and their insert
  // results are dropped.
  db.batch([&](Connection& c) {
    for (int i = 0; i < 210; ++i) {
      (void)c.run("INSERT INTO notes_fts(kind, refId, title, body) VALUES ('note', ?, '', ?)",
                  "n-" + std::to_string(i), "grace grace grace");
    }
  });
  add("study", "s-1", "Long study",
      "a long study that mentions grace once among many other words about other things");
  auto hits = search("grace", std::vector<std::string>{"study"});
  ASSERT_TRUE(hits) << hits.error().format_message();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().refId, "s-1");

  // Here the limit does cut: 210 notes match and 200 come back. It also shows that enough of the
  // batch was really inserted.
  auto notes = search("grace", std::vector<std::string>{"note"}, 200);
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->size(), 200u);
}

// The notes search builds its query like the verse search: a stray operator or empty group
// still finds the note.
TEST_F(NotesSearchTest, OperatorTyposStillFind) {
  add("note", "n-1", "", "faith and hope abide");
  // The note contains hope, so the last text finds it only if the minus inside the group does not
  // exclude that word.
  for (const char* typed : {"faith AND OR hope", "faith (OR hope)", "(faith AND) hope",
                            "faith () hope", "(-hope) faith"}) {
    auto hits = search(typed);
    ASSERT_TRUE(hits) << typed << ": " << hits.error().format_message();
    EXPECT_EQ(kinds_of(*hits), std::vector<std::string>{"note"}) << typed;
  }
}

TEST_F(NotesSearchTest, UnparsableMatchTextIsADatabaseError) {
  add("note", "n-1", "", "faith");
  // Built by hand because the unclosed quote has to reach the database as it is, without
  // build_fts_query in between.
  NotesSearchQuery query{"\"faith", 200, std::nullopt};
  auto hits = db.store().read([&](Connection& c) { return search_notes(query, c); });
  ASSERT_FALSE(hits);
  // A query that cannot be parsed must stay distinct from a search without hits, which is a
  // success holding an empty list.
  EXPECT_TRUE(std::holds_alternative<CoreError::Database>(hits.error().value));
}

}  // namespace
}  // namespace corvanel
