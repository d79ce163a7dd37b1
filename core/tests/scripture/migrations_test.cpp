/*
 * Checks that the library's schema is built, upgraded and kept consistent by its list of
 * migrations. Databases start empty or stopped at an early migration, are filled with rows, and
 * are then brought up to date so that rows, indexes and search results can be compared before and
 * after. Further tests cover failed and competing runs, in which a migration must be applied whole
 * or not at all. The rest change content tables and check that triggers carry the changes into the
 * two full-text tables, without reading rows that are not concerned.
 */
#include "scripture/migrations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <thread>

#include "db_test_support.h"
#include "rendezvous.h"
#include "scripture/notes_search.h"
#include "scripture/search.h"
#include "scripture/store.h"
#include "test_support.h"

namespace corvanel {
namespace {

using testing::exec_or_fail;
using testing::query_text;
using testing::query_texts;
using testing::TempDir;
using Rows = std::vector<std::string>;

class MigrationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file is used rather than memory so that a second connection can open the same library and
    // compete for its write lock.
    auto opened = Connection::open(dir_ / "library.sqlite");
    ASSERT_TRUE(opened);
    db_ = std::move(*opened);
    exec_or_fail(db_, CONNECTION_PRAGMAS);
  }
  // Runs the built-in list. A failed assertion in here leaves only this helper, not the test body
  // that called it.
  void migrate() {
    auto done = run_migrations(db_);
    ASSERT_TRUE(done) << done.error().format_message();
  }
  // Every schema object and bookkeeping row, to compare a database before and after.
  Rows snapshot() {
    // The SQL text is NULL for indexes SQLite makes by itself, and joining NULL to a string gives
    // NULL, so coalesce is needed to keep those entries in the listing.
    Rows rows = query_texts(db_,
                            "SELECT type || ' ' || name || ' ' || coalesce(sql, '') "
                            "FROM sqlite_master ORDER BY name");
    for (auto& id : query_texts(db_, "SELECT identifier FROM vadl_migrations ORDER BY 1")) {
      rows.push_back("applied " + id);
    }
    return rows;
  }

  // Declared before the connection, so it is destroyed after it and the directory object outlives
  // the open database.
  TempDir dir_;
  Connection db_;
};

// "name TYPE [NN] [=default] [pkN]" for every column, in order.
std::string describe_columns(Connection& db, const std::string& table) {
  auto statement =
      db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  EXPECT_TRUE(statement->bind_all(table));
  auto rows = statement->collect([](Statement& row) -> Result<std::string> {
    std::string text = row.column_text(0).value() + " " + row.column_text(1).value();
    if (row.column_int64(2).value()) text += " NN";
    if (auto fallback = row.column_optional_text(3).value()) text += " =" + *fallback;
    if (auto pk = row.column_int64(4).value()) text += " pk" + std::to_string(pk);
    return text;
  });
  std::string joined;
  for (const auto& column : rows.value()) joined += (joined.empty() ? "" : ", ") + column;
  return joined;
}

std::string describe_foreign_keys(Connection& db, const std::string& table) {
  // With no foreign keys group_concat has no input and yields NULL, which is turned into an empty
  // string so that a table without keys can be compared like the others.
  auto statement = db.prepare(
      "SELECT group_concat(\"from\" || '>' || \"table\" || '.' || \"to\" || ' ' || on_delete, ', "
      "') "
      "FROM pragma_foreign_key_list(?)");
  EXPECT_TRUE(statement->bind_all(table));
  return statement
      ->single_row([](Statement& row) -> Result<std::string> {
        return row.column_optional_text(0).value().value_or("");
      })
      .value();
}

TEST_F(MigrationsTest, FreshDatabaseGetsTheWholeSchema) {
  migrate();
  // Sorting by rowid gives the order in which the migrations were recorded, so this checks their
  // sequence as well as their names.
  EXPECT_EQ(query_texts(db_, "SELECT identifier FROM vadl_migrations ORDER BY rowid"),
            (Rows{"v1", "v2-companions", "v3-ask-cost", "v4-verse-prefix", "v5-verse-fold",
                  "v6-verse-version", "v7-notes-rows", "v8-mark-spans", "v9-verse-words"}));

  // Objects the full-text engine makes for itself are not part of the schema we define.
  const std::string ours =
      "FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name NOT IN "
      "(SELECT name FROM pragma_table_list WHERE type = 'shadow')";
  EXPECT_EQ(query_texts(db_, "SELECT name " + ours + " AND type = 'table' ORDER BY name"),
            (Rows{"ask_exchange",  "ask_session",       "asset",           "chapter",
                  "companion_ref", "companion_section", "favorite",        "highlight",
                  "notes_fts",     "notes_fts_row",     "setting",         "study",
                  "study_asset",   "study_ref",         "vadl_migrations", "verse",
                  "verse_fts",     "verse_note",        "verse_term",      "verse_term_version",
                  "version",       "version_book"}));
  EXPECT_EQ(query_texts(db_, "SELECT name " + ours + " AND type = 'trigger' ORDER BY name"),
            (Rows{"__verse_fts_ad", "__verse_fts_ai", "__verse_fts_au", "companion_section_ad",
                  "companion_section_ai", "favorite_ad", "favorite_ai", "favorite_au", "study_ad",
                  "study_ai", "study_au", "verse_note_ad", "verse_note_ai", "verse_note_au",
                  "verse_term_ad", "verse_term_ai", "verse_term_au"}));
  // Indexes with SQL are the declared ones (implicit primary-key indexes have none).
  EXPECT_EQ(query_texts(db_,
                        "SELECT m.name || ' ON ' || m.tbl_name || '(' || "
                        "(SELECT group_concat(name, ', ') FROM (SELECT name FROM "
                        "pragma_index_info(m.name) ORDER BY seqno)) || ')' "
                        "FROM sqlite_master m WHERE m.type = 'index' AND m.sql IS NOT NULL "
                        "ORDER BY m.name"),
            (Rows{"ask_exchange_on_sessionId ON ask_exchange(sessionId)",
                  "companion_ref_book ON companion_ref(bookId, chapterStart, chapterEnd)",
                  "companion_ref_on_section ON companion_ref(versionId, sectionIdx)",
                  "highlight_ref ON highlight(bookId, chapter)",
                  "highlight_span ON highlight(bookId, chapterEnd)",
                  "study_ref_chapter ON study_ref(bookId, chapter)",
                  "study_ref_on_studyId ON study_ref(studyId)",
                  "verse_note_ref ON verse_note(bookId, chapter)",
                  "verse_note_span ON verse_note(bookId, chapterEnd)",
                  "verse_on_versionId ON verse(versionId)",
                  "version_on_contentHash ON version(contentHash)"}));

  // Highlights and notes store their verse range in the same five columns, so the text is shared
  // between both expectations.
  const std::string range =
      "bookId TEXT NN, chapter INTEGER NN, verseStart INTEGER NN, "
      "chapterEnd INTEGER NN, verseEnd INTEGER NN";
  // Column order is part of what is checked. Statements such as INSERT INTO verse VALUES (...) in
  // these tests name no columns and depend on it.
  const std::map<std::string, std::string> columns = {
      {"version",
       "id TEXT NN pk1, title TEXT NN, abbrev TEXT NN, language TEXT NN ='en', source TEXT NN, "
       "sourceId TEXT, license TEXT, versificationScheme TEXT NN ='kjv', verseLevel BOOLEAN NN =1, "
       "epubPath TEXT, contentHash TEXT, importedAt DATETIME, parserVersion INTEGER NN =0, "
       "importReport TEXT, kind TEXT NN ='bible'"},
      {"version_book",
       "versionId TEXT NN pk1, bookId TEXT NN pk2, nativeName TEXT NN, ordinal INTEGER NN, "
       "chapterCount INTEGER NN"},
      {"chapter",
       "versionId TEXT NN pk1, bookId TEXT NN pk2, chapter INTEGER NN pk3, html TEXT NN"},
      {"verse",
       "versionId TEXT NN pk1, bookId TEXT NN pk2, chapter INTEGER NN pk3, verse INTEGER NN pk4, "
       "nativeChapter INTEGER NN, nativeVerse INTEGER NN, text TEXT NN"},
      {"highlight", "id TEXT NN pk1, " + range +
                        ", color TEXT NN, createdAt DATETIME NN, updatedAt DATETIME NN"},
      {"verse_note", "id TEXT NN pk1, " + range +
                         ", markdown TEXT NN, createdAt DATETIME NN, updatedAt DATETIME NN"},
      {"favorite",
       "id TEXT NN pk1, bookId TEXT NN, chapter INTEGER NN, label TEXT, sortOrder INTEGER NN =0, "
       "createdAt DATETIME NN"},
      {"ask_session",
       "id TEXT NN pk1, claudeSessionId TEXT, title TEXT, createdAt DATETIME NN, "
       "updatedAt DATETIME NN"},
      {"ask_exchange",
       "id TEXT NN pk1, sessionId TEXT NN, idx INTEGER NN, question TEXT NN, "
       "answerMarkdown TEXT NN ='', contextJSON TEXT, createdAt DATETIME NN, status TEXT NN, "
       "model TEXT, costUSD DOUBLE"},
      {"study",
       "id TEXT NN pk1, title TEXT NN, question TEXT NN, answerMarkdown TEXT NN, "
       "userNotesMarkdown TEXT NN ='', tags TEXT NN ='[]', sourceSessionId TEXT, "
       "createdAt DATETIME NN, updatedAt DATETIME NN"},
      {"study_ref",
       "studyId TEXT NN, bookId TEXT NN, chapter INTEGER NN, verseStart INTEGER, verseEnd INTEGER"},
      {"asset",
       "id TEXT NN pk1, filename TEXT NN, mime TEXT NN, sourceUrl TEXT, attribution TEXT, "
       "createdAt DATETIME NN"},
      {"study_asset", "studyId TEXT NN pk1, assetId TEXT NN pk2"},
      {"setting", "key TEXT NN pk1, value TEXT NN"},
      {"companion_section",
       "versionId TEXT NN pk1, idx INTEGER NN pk2, groupTitle TEXT NN ='', title TEXT NN, "
       "html TEXT NN, plainText TEXT NN"},
      {"companion_ref",
       "versionId TEXT NN, sectionIdx INTEGER NN, bookId TEXT NN, chapterStart INTEGER NN, "
       "chapterEnd INTEGER NN"},
      {"vadl_migrations", "identifier TEXT NN pk1"},
  };
  for (const auto& [table, expected] : columns) {
    EXPECT_EQ(describe_columns(db_, table), expected) << table;
  }

  // Lists just the tables whose keys are compared as one string. The loop below goes through the
  // column map instead, so a table absent from this map is required to have no foreign keys. The
  // two entries of companion_ref are one key of two columns, which ties a link to a section of the
  // same version.
  const std::map<std::string, std::string> foreign_keys = {
      {"version_book", "versionId>version.id CASCADE"},
      {"chapter", "versionId>version.id CASCADE"},
      {"verse", "versionId>version.id CASCADE"},
      {"ask_exchange", "sessionId>ask_session.id CASCADE"},
      {"study_ref", "studyId>study.id CASCADE"},
      {"companion_section", "versionId>version.id CASCADE"},
      {"companion_ref",
       "versionId>companion_section.versionId CASCADE, "
       "sectionIdx>companion_section.idx CASCADE"},
  };
  for (const auto& [table, expected] : columns) {
    auto it = foreign_keys.find(table);
    std::string want = it == foreign_keys.end() ? "" : it->second;
    if (table == "study_asset") continue;  // two separate keys, checked below
    EXPECT_EQ(describe_foreign_keys(db_, table), want) << table;
  }
  EXPECT_EQ(query_texts(db_,
                        "SELECT \"from\" || '>' || \"table\" || '.' || \"to\" || ' ' || "
                        "on_delete FROM pragma_foreign_key_list('study_asset') ORDER BY 1"),
            (Rows{"assetId>asset.id CASCADE", "studyId>study.id CASCADE"}));

  // The declaration is compared as text because the tokenizer and prefix settings decide what a
  // search matches and how fast. fold_ligatures is not one of the tokenizers built into FTS5, so
  // it must be registered on a connection before this table can be used there. The prefix option
  // keeps extra index data for beginnings of one to five characters.
  EXPECT_EQ(query_text(db_, "SELECT sql FROM sqlite_master WHERE name = 'verse_fts'"),
            "CREATE VIRTUAL TABLE verse_fts USING fts5(text, content='verse', "
            "content_rowid='rowid', tokenize='fold_ligatures unicode61 remove_diacritics 2', "
            "prefix='1 2 3 4 5')");
  EXPECT_EQ(query_text(db_, "SELECT sql FROM sqlite_master WHERE name = 'notes_fts'"),
            "CREATE VIRTUAL TABLE notes_fts USING fts5(kind UNINDEXED, refId UNINDEXED, title, "
            "body, tokenize = 'unicode61 remove_diacritics 2')");
}

TEST_F(MigrationsTest, SecondRunAppliesNothingAndUnknownIdentifiersAreIgnored) {
  migrate();
  // Stands for a library already opened by a newer program. The identifier is in no built-in list,
  // and the snapshot shows that the row is neither removed nor treated as an error.
  exec_or_fail(db_, "INSERT INTO vadl_migrations VALUES ('v9-from-a-newer-program')");
  Rows before = snapshot();
  migrate();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(MigrationsTest, V1DatabaseUpgradesKeepingItsRows) {
  auto built_in = built_in_migrations();
  // Applying the first entry alone leaves the database as a v1 library, with its bookkeeping, so
  // the later run finds exactly one migration done.
  ASSERT_TRUE(run_migrations(db_, std::span(built_in).first(1)));
  exec_or_fail(db_,
               "INSERT INTO version(id, title, abbrev, source) VALUES ('kjv', 'King James', "
               "'KJV', 'ebible');"
               "INSERT INTO ask_session VALUES ('s', NULL, 'q', 't', 't');"
               "INSERT INTO ask_exchange(id, sessionId, idx, question, createdAt, status) "
               "VALUES ('e', 's', 0, 'Why?', 't', 'done')");
  migrate();
  EXPECT_EQ(query_texts(db_, "SELECT identifier FROM vadl_migrations ORDER BY rowid"),
            (Rows{"v1", "v2-companions", "v3-ask-cost", "v4-verse-prefix", "v5-verse-fold",
                  "v6-verse-version", "v7-notes-rows", "v8-mark-spans", "v9-verse-words"}));
  EXPECT_EQ(query_text(db_, "SELECT id || ' ' || title || ' ' || kind FROM version"),
            "kjv King James bible");
  // The two columns added to ask_exchange are NULL in old rows. Without coalesce that would make
  // the whole joined string NULL.
  EXPECT_EQ(query_text(db_,
                       "SELECT question || ' ' || coalesce(model, 'none') || ' ' || "
                       "coalesce(costUSD, 'none') FROM ask_exchange"),
            "Why? none none");
  EXPECT_EQ(query_text(db_, "SELECT count(*) FROM companion_ref"), "0");
}

// The verse index of an older library is made again with its prefix tables: every verse keeps
// its row and rowid, each query matches what it matched before, and the triggers still feed it.
TEST_F(MigrationsTest, VerseIndexOfALibraryWithVersesIsRebuiltWhole) {
  auto built_in = built_in_migrations();
  // Stops before v4-verse-prefix, so the verses below are first indexed without prefix data and
  // the upgrade has to index them again.
  ASSERT_TRUE(run_migrations(db_, std::span(built_in).first(3)));
  // The recursive query numbers rows from 1 to 3000 and derives chapter and verse from i / 100 and
  // i % 100, so no primary key repeats. The last word of each verse is t, u or v in turn, since
  // char(0x74) is "t"; a search for "u" therefore finds 1000 of them. The empty verse checks that
  // a row without words also survives.
  exec_or_fail(db_,
               "INSERT INTO version(id, title, abbrev, source) VALUES ('kjv', 'KJV', 'KJV', 'x'),"
               "('rv', 'RV', 'RV', 'x');"
               "INSERT INTO verse VALUES ('kjv', 'GEN', 1, 1, 1, 1, 'In the beginning God "
               "created the heaven and the earth.');"
               "INSERT INTO verse VALUES ('rv', 'GEN', 1, 1, 1, 1, 'En el principio cre\xC3\xB3 "
               "Dios los cielos y la tierra.');"
               "INSERT INTO verse VALUES ('rv', 'GEN', 1, 2, 1, 2, '');"
               // A few thousand rows, so that the index spans many pages.
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO verse SELECT 'kjv', 'EXO', 1 + i / 100, i % 100, 1 + i / 100, i % 100, "
               "'thou word' || i || ' the tabernacle ' || char(0x74 + i % 3) FROM n;"
               "INSERT INTO verse_note VALUES ('n1', 'GEN', 1, 1, 1, 1, 'Creation', 't', 't');");
  // The rowid is included because the full-text table points to its verses by rowid; if the
  // upgrade renumbered them, matches would lead to other verses.
  const std::string verses =
      "SELECT rowid || '|' || versionId || '|' || bookId || '|' || chapter || '|' || verse || "
      "'|' || nativeChapter || '|' || nativeVerse || '|' || text FROM verse ORDER BY rowid";
  // The prefixes lie below, at and above five characters, so both lookups with prefix data and
  // longer ones without it are compared. Whole words, a phrase, OR and NOT are there because they
  // depend on word positions and on combining results. "creo" must find the accented word in the
  // Spanish verse.
  const std::vector<const char*> queries = {"t*",
                                            "th*",
                                            "the",
                                            "tab*",
                                            "tabe*",
                                            "taber*",
                                            "tabernac*",
                                            "heav*",
                                            "beginning*",
                                            "cre*",
                                            "creo",
                                            "word12*",
                                            "u",
                                            "e*",
                                            "\"the heaven\"",
                                            "earth OR tierra",
                                            "thou NOT u"};
  // The query is pasted between single quotes, so it may contain double quotes for a phrase but no
  // single quote.
  auto matches = [&](const char* query) {
    return query_texts(db_, std::string("SELECT rowid FROM verse_fts WHERE verse_fts MATCH '") +
                                query + "' ORDER BY rowid");
  };
  Rows rows_before = query_texts(db_, verses);
  std::map<std::string, Rows> before;
  for (const char* query : queries) before[query] = matches(query);
  // The 3000 generated verses match, as do "the" in the English verse and "tierra" in the Spanish
  // one, which makes 3002. These counts ensure that the comparison after the upgrade is not
  // between empty results.
  ASSERT_EQ(before["t*"].size(), 3002u);
  ASSERT_EQ(before["taber*"].size(), 3000u);

  migrate();
  EXPECT_EQ(query_texts(db_, verses), rows_before);
  for (const char* query : queries) EXPECT_EQ(matches(query), before[query]) << query;
  // The check raises an SQL error when the index and the verses disagree, so running the statement
  // is itself the assertion.
  exec_or_fail(db_, "INSERT INTO verse_fts(verse_fts, rank) VALUES ('integrity-check', 1)");
  EXPECT_EQ(query_text(db_, "SELECT refId FROM notes_fts WHERE notes_fts MATCH 'creation'"), "n1");

  // One change of each kind, to show that the delete, update and insert triggers work on the
  // rebuilt table. The update gives words to the verse that was empty.
  exec_or_fail(db_,
               "DELETE FROM verse WHERE versionId = 'kjv' AND bookId = 'GEN';"
               "UPDATE verse SET text = 'tumult' WHERE versionId = 'rv' AND verse = 2;"
               "INSERT INTO verse VALUES ('kjv', 'LEV', 1, 1, 1, 1, 'Tumbled');");
  EXPECT_EQ(matches("beg*"), Rows{});
  // Matches "tumult" from the update and "Tumbled" from the insert; the longer prefix below
  // separates the two.
  EXPECT_EQ(matches("tu*").size(), 2u);
  EXPECT_EQ(matches("tumb*").size(), 1u);
  exec_or_fail(db_, "INSERT INTO verse_fts(verse_fts, rank) VALUES ('integrity-check', 1)");
}

TEST_F(MigrationsTest, FailingMigrationLeavesTheDatabaseAsItWas) {
  migrate();
  exec_or_fail(db_, "INSERT INTO setting VALUES ('k', '1')");
  auto built_in = built_in_migrations();
  std::vector<Migration> list(built_in.begin(), built_in.end());
  // The added entries follow the built-in ones although their numbers do not. What counts is the
  // place in the list and the whole identifier, not the number in it.
  list.push_back({"v8-good", "CREATE TABLE good (x)"});
  // The first two statements succeed before the third fails, so both a new table and a changed row
  // have to be undone.
  list.push_back({"v9-bad",
                  "CREATE TABLE half (x); UPDATE setting SET value = '2'; "
                  "INSERT INTO missing VALUES (1)"});
  list.push_back({"v10-never", "CREATE TABLE never (x)"});

  // Applying v8 alone first gives the state the failed run must leave behind.
  ASSERT_TRUE(run_migrations(db_, std::span(list).first(built_in.size() + 1)));
  Rows before_bad = snapshot();
  // v8-good is already recorded and is skipped, v9-bad fails, and the run ends there, so v10-never
  // must not appear in the snapshot either.
  auto result = run_migrations(db_, list);
  ASSERT_FALSE(result);
  // A migration whose SQL fails gives a message error that names it. Failures around the
  // migrations, such as a refused lock, stay database errors, as the next test checks.
  EXPECT_TRUE(result.error().is_message());
  EXPECT_EQ(result.error().format_message(), "Migration v9-bad failed: no such table: missing");
  EXPECT_EQ(snapshot(), before_bad);
  EXPECT_EQ(query_text(db_, "SELECT value FROM setting WHERE key = 'k'"), "1");
  // A transaction left open would hold its lock and take in whatever the caller ran next.
  EXPECT_TRUE(db_.autocommit());
}

TEST_F(MigrationsTest, BookkeepingFailuresAreDatabaseErrors) {
  migrate();
  // Another connection holds the write lock: BEGIN IMMEDIATE cannot start.
  auto other = Connection::open(dir_ / "library.sqlite");
  ASSERT_TRUE(other);
  exec_or_fail(*other, "BEGIN IMMEDIATE");
  // With no waiting time the locked database is reported at once instead of after a delay.
  exec_or_fail(db_, "PRAGMA busy_timeout = 0");
  // "v4" is pending even though "v4-verse-prefix" has been applied, because identifiers are
  // compared whole.
  const Migration next[] = {{"v4", "CREATE TABLE t (x)"}};
  auto blocked = run_migrations(db_, next);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is_database());
  EXPECT_EQ(blocked.error().format_message(), "Database error: database is locked");
  // Releases the write lock, without which the insert below would be refused as well.
  exec_or_fail(*other, "ROLLBACK");

  // A TEXT column does not convert a blob, so the value is stored as it is and cannot be read back
  // as an identifier. The run must then stop, since it cannot tell what has been applied.
  exec_or_fail(db_, "INSERT INTO vadl_migrations VALUES (x'00')");
  auto applied = applied_migrations(db_);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().format_message(),
            "Database error: column 0 (identifier) holds a blob, not text");
  EXPECT_TRUE(run_migrations(db_).error().is_database());
}

// The full-text tables follow their content through the triggers.
class SchemaTriggersTest : public MigrationsTest {
 protected:
  void SetUp() override {
    MigrationsTest::SetUp();
    migrate();
  }
  // Joins on rowid because that is how the index refers to its content. The result is thus also a
  // check that a match leads to the right verse. The word is pasted into the SQL and must not hold
  // a single quote.
  Rows verse_matches(const std::string& word) {
    return query_texts(db_,
                       "SELECT v.bookId || ' ' || v.verse FROM verse_fts JOIN verse v ON "
                       "v.rowid = verse_fts.rowid WHERE verse_fts MATCH '" +
                           word + "' ORDER BY v.verse");
  }
  void expect_verse_index_consistent() {
    // For an external-content table this compares the index with the content table.
    exec_or_fail(db_, "INSERT INTO verse_fts(verse_fts, rank) VALUES ('integrity-check', 1)");
  }
  Rows notes() {
    return query_texts(db_,
                       "SELECT kind || '|' || refId || '|' || title || '|' || body "
                       "FROM notes_fts ORDER BY kind, refId");
  }
};

TEST_F(SchemaTriggersTest, VerseIndexFollowsInsertsUpdatesAndDeletes) {
  exec_or_fail(db_,
               "INSERT INTO version(id, title, abbrev, source) VALUES ('rv', 'RV', 'RV', 'x');"
               "INSERT INTO verse VALUES ('rv', 'GEN', 1, 1, 1, 1, 'En el principio creó Dios');"
               "INSERT INTO verse VALUES ('rv', 'GEN', 1, 2, 1, 2, 'Y la tierra estaba');");
  EXPECT_EQ(verse_matches("creo"), (Rows{"GEN 1"})) << "diacritics are removed";
  expect_verse_index_consistent();

  // The old words have to leave the index together with the new ones entering it, so "creo" must
  // no longer match while "tierra" now matches both verses.
  exec_or_fail(db_, "UPDATE verse SET text = 'Luz sobre la tierra' WHERE verse = 1");
  EXPECT_EQ(verse_matches("creo"), Rows{});
  EXPECT_EQ(verse_matches("tierra"), (Rows{"GEN 1", "GEN 2"}));
  // Changes a column that is not indexed; the index must still agree with the table afterwards.
  exec_or_fail(db_, "UPDATE verse SET nativeVerse = 9 WHERE verse = 2");
  expect_verse_index_consistent();

  exec_or_fail(db_, "DELETE FROM verse WHERE verse = 2");
  EXPECT_EQ(verse_matches("tierra"), (Rows{"GEN 1"}));
  expect_verse_index_consistent();
}

TEST_F(SchemaTriggersTest, NotesIndexFollowsNotesStudiesAndFavourites) {
  exec_or_fail(db_,
               "INSERT INTO verse_note VALUES ('n1', 'JHN', 3, 16, 3, 16, 'God so loved', 't', "
               "'t');"
               "INSERT INTO study(id, title, question, answerMarkdown, createdAt, updatedAt) "
               "VALUES ('s1', 'Grace', 'What is grace?', 'Favour', 't', 't');"
               "INSERT INTO favorite(id, bookId, chapter, label, createdAt) VALUES "
               "('f1', 'PSA', 23, 'Shepherd', 't');");
  // A study's body joins question, answer, user notes and tags with line breaks. The notes are
  // still empty here, which leaves a blank line before the default tags "[]".
  EXPECT_EQ(notes(), (Rows{"favorite|f1|Shepherd|", "note|n1||God so loved",
                           "study|s1|Grace|What is grace?\nFavour\n\n[]"}));

  exec_or_fail(db_,
               "UPDATE verse_note SET markdown = 'the world' WHERE id = 'n1';"
               "UPDATE study SET title = 'Mercy', userNotesMarkdown = 'mine' WHERE id = 's1';"
               // A sortOrder change must not touch the index: mark the row to see that it stays.
               "UPDATE notes_fts SET title = 'untouched' WHERE kind = 'favorite';"
               "UPDATE favorite SET sortOrder = 5 WHERE id = 'f1';");
  EXPECT_EQ(notes(), (Rows{"favorite|f1|untouched|", "note|n1||the world",
                           "study|s1|Mercy|What is grace?\nFavour\nmine\n[]"}));
  exec_or_fail(db_, "UPDATE favorite SET label = NULL WHERE id = 'f1'");
  // A missing label is indexed as an empty title, not as NULL; a NULL would have made this joined
  // string NULL as well.
  EXPECT_EQ(notes().front(), "favorite|f1||");
  EXPECT_EQ(query_text(db_, "SELECT refId FROM notes_fts WHERE notes_fts MATCH 'mine'"), "s1");

  exec_or_fail(db_, "DELETE FROM verse_note; DELETE FROM study; DELETE FROM favorite;");
  EXPECT_EQ(notes(), Rows{});
}

TEST_F(SchemaTriggersTest, DeletingAVersionCascadesThroughEverythingItOwns) {
  // Two versions are to be deleted and one stays. Both "web" and "kjv" contain the word
  // "beginning", so the index must lose one match and keep the other.
  exec_or_fail(db_,
               "INSERT INTO version(id, title, abbrev, source, kind) VALUES "
               "('web', 'WEB', 'WEB', 'x', 'bible'), ('tales', 'Tales', 'T', 'x', 'companion'),"
               "('kjv', 'KJV', 'KJV', 'x', 'bible');"
               "INSERT INTO version_book VALUES ('web', 'GEN', 'Genesis', 0, 1);"
               "INSERT INTO chapter VALUES ('web', 'GEN', 1, '<p>');"
               "INSERT INTO verse VALUES ('web', 'GEN', 1, 1, 1, 1, 'beginning');"
               "INSERT INTO verse VALUES ('kjv', 'GEN', 1, 1, 1, 1, 'beginning');"
               "INSERT INTO companion_section(versionId, idx, title, html, plainText) VALUES "
               "('tales', 0, 'Creation', '<p>', 'In the beginning');"
               "INSERT INTO companion_ref VALUES ('tales', 0, 'GEN', 1, 2);");
  // A story's refId is its version and section index joined by a colon, so stories of different
  // editions with the same index stay apart.
  EXPECT_EQ(notes(), (Rows{"story|tales:0|Creation|In the beginning"}));

  // The child rows go only if foreign key enforcement is on for this connection. Their removal
  // must in turn fire the delete triggers, or both full-text tables would keep entries for rows
  // that no longer exist.
  exec_or_fail(db_, "DELETE FROM version WHERE id IN ('web', 'tales')");
  for (const char* table : {"version_book", "chapter", "companion_section", "companion_ref"}) {
    EXPECT_EQ(query_text(db_, std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(query_texts(db_, "SELECT versionId FROM verse"), (Rows{"kjv"}));
  EXPECT_EQ(verse_matches("beginning"), (Rows{"GEN 1"}));
  expect_verse_index_consistent();
  EXPECT_EQ(notes(), Rows{});
}

// What the notes search finds for each word, with kinds, ids, titles and snippets in rank order,
// and every row of the index.
Rows notes_search_view(Connection& db) {
  Rows view;
  for (const char* typed : {"grace", "shepherd", "the", "lost", "mercy", "psalm", "loved"}) {
    NotesSearchQuery query{*build_fts_query(typed, false), 200, std::nullopt};
    auto hits = search_notes(query, db);
    EXPECT_TRUE(hits) << hits.error().format_message();
    // The failure has been reported by the line above; going on avoids reading a result that holds
    // no hits.
    if (!hits) continue;
    for (const NotesSearchHit& hit : *hits) {
      view.push_back(
          fmt::format("{}: {} {} {} {}", typed, hit.kind, hit.refId, hit.title, hit.snip));
    }
  }
  for (auto& row : query_texts(db,
                               "SELECT rowid || '|' || kind || '|' || refId || '|' || title || "
                               "'|' || body FROM notes_fts ORDER BY rowid")) {
    view.push_back(std::move(row));
  }
  return view;
}

// A library from before the notes index kept its rowids aside is carried over: its rows stay
// findable, can be changed and removed, and every save, edit and removal afterwards leaves the
// notes search exactly as the triggers that read the whole index left it.
TEST(NotesIndexRowsTest, SavesEditsAndRemovalsFindWhatTheyFoundBefore) {
  TempDir dir;
  auto built_in = built_in_migrations();
  // The first six entries end just before v7-notes-rows, the migration that adds the table of
  // index rowids.
  auto before_rows = std::span(built_in).first(6);
  // Both databases start from the same old schema, with the old triggers.
  auto open = [&](const char* name) {
    auto db = Connection::open(dir / name);
    EXPECT_TRUE(db);
    exec_or_fail(*db, CONNECTION_PRAGMAS);
    EXPECT_TRUE(run_migrations(*db, before_rows));
    return std::move(*db);
  };
  Connection reference = open("reference.sqlite");  // keeps the old triggers
  Connection library = open("library.sqlite");
  // Applies a change to both libraries and compares them straight away, so a difference is
  // reported with the statement that caused it and not at the end of the sequence.
  auto both = [&](const std::string& sql) {
    exec_or_fail(reference, sql);
    exec_or_fail(library, sql);
    EXPECT_EQ(notes_search_view(library), notes_search_view(reference)) << sql;
  };
  both(
      "INSERT INTO verse_note VALUES ('n1', 'JHN', 3, 16, 3, 16, 'God so loved the world', 't', "
      "'t');"
      "INSERT INTO verse_note VALUES ('n2', 'PSA', 23, 1, 23, 1, 'The shepherd psalm', 't', 't');"
      "INSERT INTO study(id, title, question, answerMarkdown, createdAt, updatedAt) "
      "VALUES ('s1', 'Grace', 'What is grace?', 'Favour shown', 't', 't');"
      "INSERT INTO favorite(id, bookId, chapter, label, createdAt) VALUES "
      "('f1', 'PSA', 23, 'Shepherd psalm', 't'), ('f2', 'LUK', 15, NULL, 't');"
      "INSERT INTO version(id, title, abbrev, source, kind) VALUES "
      "('tales', 'Tales', 'T', 'x', 'companion'), ('more', 'More', 'M', 'x', 'companion');"
      "INSERT INTO companion_section(versionId, idx, title, html, plainText) VALUES "
      "('tales', 0, 'Lost sheep', '<p>', 'The shepherd left the ninety and nine'),"
      "('tales', 1, 'Lost coin', '<p>', 'A woman sweeps the house'),"
      "('more', 0, 'Mercy', '<p>', 'The lost son comes home');"
      "INSERT INTO companion_ref VALUES ('tales', 0, 'LUK', 15, 15), ('tales', 1, 'LUK', 15, 15);");
  // Only this library is upgraded. The other stays at the old schema and supplies the expected
  // result for each step that follows.
  auto moved = run_migrations(library);
  ASSERT_TRUE(moved) << moved.error().format_message();
  // Rows that were indexed before the upgrade need an entry in the side table too; otherwise later
  // edits and removals could not find them by it.
  EXPECT_EQ(query_text(library, "SELECT count(*) FROM notes_fts_row"),
            query_text(library, "SELECT count(*) FROM notes_fts"));
  EXPECT_EQ(notes_search_view(library), notes_search_view(reference));

  // The steps build on each other and must stay in this order: n3 is inserted before it is edited,
  // and s1 is edited before it is deleted. A label is given to f2, which had none, and taken from
  // f1, so the change to and from NULL is covered both ways. Deleting "tales" reaches its stories
  // by cascade.
  const std::string steps[] = {
      "UPDATE verse_note SET markdown = 'Mercy for the world', updatedAt = 'u' WHERE id = 'n1'",
      "UPDATE study SET title = 'Mercy', userNotesMarkdown = 'grace upon grace' WHERE id = 's1'",
      "UPDATE favorite SET label = 'Lost and found' WHERE id = 'f2'",
      "UPDATE favorite SET label = NULL WHERE id = 'f1'",
      "UPDATE favorite SET sortOrder = 4 WHERE id = 'f2'",
      "DELETE FROM verse_note WHERE id = 'n2'",
      "INSERT INTO verse_note VALUES ('n3', 'LUK', 15, 4, 15, 7, 'The lost sheep is found', 't', "
      "'t')",
      "UPDATE verse_note SET markdown = 'Found by the shepherd' WHERE id = 'n3'",
      "INSERT INTO study(id, title, question, answerMarkdown, createdAt, updatedAt) "
      "VALUES ('s2', 'Shepherd', 'Who seeks the lost?', 'He does', 't', 't')",
      "DELETE FROM study WHERE id = 's1'",
      "DELETE FROM favorite WHERE id = 'f1'",
      "INSERT INTO favorite(id, bookId, chapter, label, createdAt) VALUES "
      "('f3', 'JHN', 10, 'Good shepherd', 't')",
      "DELETE FROM version WHERE id = 'tales'",
      "INSERT INTO companion_section(versionId, idx, title, html, plainText) VALUES "
      "('more', 1, 'Grace', '<p>', 'The father runs to him')",
      "DELETE FROM companion_section WHERE versionId = 'more' AND idx = 0",
      "DELETE FROM verse_note; DELETE FROM study; DELETE FROM favorite; DELETE FROM version",
  };
  for (const std::string& step : steps) both(step);
  EXPECT_EQ(query_text(library, "SELECT count(*) FROM notes_fts"), "0");
  // Entries left here would point at index rows that no longer exist.
  EXPECT_EQ(query_text(library, "SELECT count(*) FROM notes_fts_row"), "0");
}

// The database's own steps (its virtual machine's) for one statement.
std::int64_t statement_steps(Connection& db, const std::string& sql) {
  std::int64_t steps = 0;
  // The handler is called about once per ten virtual machine instructions, so the result is a
  // coarse count, good for comparing two runs of one statement. It measures work rather than time
  // and does not depend on the machine's load.
  sqlite3_progress_handler(
      db.handle(), 10,
      [](void* counter) {
        ++*static_cast<std::int64_t*>(counter);
        // Zero lets the statement continue; any other value would interrupt it.
        return 0;
      },
      &steps);
  exec_or_fail(db, sql);
  // The handler holds a pointer to the local counter and must be removed before this function
  // returns.
  sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
  return steps;
}

// Saving a note, renaming or removing a favourite and removing a story of a companion edition
// read only their own rows of the notes index (and of the story links), however many there are.
TEST_F(SchemaTriggersTest, NotesIndexChangesDoNotReadTheOtherRows) {
  exec_or_fail(db_,
               "INSERT INTO verse_note VALUES ('n', 'JHN', 3, 16, 3, 16, 'God so loved', 't', 't');"
               "INSERT INTO favorite(id, bookId, chapter, label, createdAt) VALUES "
               "('f', 'PSA', 23, 'Shepherd', 't');"
               "INSERT INTO version(id, title, abbrev, source, kind) VALUES "
               "('tales', 'Tales', 'T', 'x', 'companion');");
  auto add_story = [&](int idx) {
    exec_or_fail(db_, fmt::format("INSERT INTO companion_section(versionId, idx, title, html, "
                                  "plainText) VALUES ('tales', {0}, 'Story {0}', '<p>', 'text');"
                                  "INSERT INTO companion_ref VALUES ('tales', {0}, 'GEN', 1, 2);",
                                  idx));
  };
  add_story(0);
  add_story(1);
  // The same statements are measured in a small and in a large library. They are run in order, and
  // the last two delete the favourite and the first story.
  const std::string changes[] = {
      "UPDATE verse_note SET markdown = 'the world', updatedAt = 'u' WHERE id = 'n'",
      "UPDATE favorite SET label = 'Psalm' WHERE id = 'f'",
      "DELETE FROM favorite WHERE id = 'f'",
      "DELETE FROM companion_section WHERE versionId = 'tales' AND idx = 0",
  };
  std::vector<std::int64_t> few;
  for (const std::string& change : changes) few.push_back(statement_steps(db_, change));

  // Puts the deleted favourite back, as the story is put back below it, so that the second
  // measurement has the same rows to change as the first.
  exec_or_fail(db_,
               "INSERT INTO favorite(id, bookId, chapter, label, createdAt) VALUES "
               "('f', 'PSA', 23, 'Shepherd', 't');");
  add_story(0);
  // One transaction around the thousands of inserts avoids a separate commit for each.
  exec_or_fail(db_, "BEGIN");
  for (int i = 0; i < 3000; ++i) {
    exec_or_fail(db_, fmt::format("INSERT INTO verse_note VALUES ('m{0}', 'GEN', 1, 1, 1, 1, "
                                  "'note {0}', 't', 't')",
                                  i));
  }
  for (int idx = 2; idx < 1000; ++idx) add_story(idx);
  exec_or_fail(db_, "COMMIT");
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(changes[i]);
    // Allows half as much again plus ten counts for deeper index trees: 20 counts before permit
    // fewer than 40 now. Reading through about 4000 added rows would go far beyond that.
    EXPECT_LT(statement_steps(db_, changes[i]), few[i] * 3 / 2 + 10);
  }
}

// Two programs opening one new library at once: the second waits for the first one's write and
// must then find the migrations applied rather than run them again.
TEST(MigrationsRace, ConnectionsMigratingOneNewFileAtOnceAllSucceed) {
  constexpr int THREADS = 6;
  // Threads released together need not overlap in the critical moment, so the race is repeated
  // with a new file each time.
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    std::vector<Connection> connections;
    // The connections are opened and set up one after another beforehand, which leaves the
    // migration run as the only step the threads compete in.
    for (int i = 0; i < THREADS; ++i) {
      auto opened = Connection::open(dir.path() / "library.sqlite");
      ASSERT_TRUE(opened);
      exec_or_fail(*opened, CONNECTION_PRAGMAS);
      connections.push_back(std::move(*opened));
    }
    testing::Rendezvous start(THREADS);
    // Each thread writes to its own element and the main thread reads them after joining, so no
    // lock is needed and the results are checked in one place.
    std::vector<std::string> failures(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
      // The index is captured by value because the loop changes it while earlier threads may still
      // be starting. The rest is captured by reference and outlives the threads, which are joined
      // below.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        if (auto done = run_migrations(connections[i]); !done) {
          failures[i] = done.error().format_message();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "") << "round " << round;
    // A migration applied twice would either have failed above or appear here again, so the list
    // must hold each identifier once and in order.
    EXPECT_EQ(
        query_texts(connections[0], "SELECT identifier FROM vadl_migrations ORDER BY rowid"),
        (Rows{"v1", "v2-companions", "v3-ask-cost", "v4-verse-prefix", "v5-verse-fold",
              "v6-verse-version", "v7-notes-rows", "v8-mark-spans", "v9-verse-words"}));
  }
}

TEST(MigrationPendingTest, ExactComparison) {
  const std::vector<std::string> applied = {"v1", "v2-companions"};
  EXPECT_FALSE(is_migration_pending(applied, "v1"));
  // Letter case counts, so "V1" is a different migration from "v1" and is still to be applied.
  EXPECT_TRUE(is_migration_pending(applied, "V1"));
  EXPECT_TRUE(is_migration_pending(applied, "v3-ask-cost"));
  // With nothing recorded, as in a new library, the first migration is pending.
  EXPECT_TRUE(is_migration_pending({}, "v1"));
}

}  // namespace
}  // namespace corvanel
