/*
 * Checks the context items made from the user's own notes and highlights and from a picked file.
 * The notes tests insert rows straight into the database, let notes_context_item read them back
 * for a list of chapters and compare the whole Markdown text. The file tests write real files and
 * see whether the item quotes the text or just carries the path, counting the bytes read on the
 * way.
 */
#include "ai/picked_context.h"

#include <gtest/gtest.h>

#include "scripture_fixture.h"
#include "test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

// GoogleTest makes a new fixture object for each test, so each starts with its own store and with
// ids_ at zero.
class NotesContext : public ::testing::Test {
 protected:
  // The markdown is bound twice, as the row's id and as its text, so two notes with the same text
  // would share an id.
  void note(const VerseRange& r, const char* markdown) {
    db_.write(
        "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, markdown, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, '', '')",
        markdown, r.bookId, r.chapter, r.verseStart, r.chapterEnd, r.verseEnd, markdown);
  }
  void highlight(const VerseRange& r, const char* color) {
    db_.write(
        "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, '', '')",
        std::to_string(++ids_), r.bookId, r.chapter, r.verseStart, r.chapterEnd, r.verseEnd, color);
  }
  std::string content(std::vector<ChapterRef> passages = {{"JHN", 3}}) {
    auto item = notes_context_item(db_.store(), passages, "John 3");
    EXPECT_TRUE(item) << item.error().format_message();
    // The failure is already recorded, and returning an empty text avoids reading a missing item.
    // ASSERT macros can't be used here because they need a function that returns void.
    if (!item) return {};
    EXPECT_EQ(item->kind, AskContextKind::Notes);
    EXPECT_EQ(item->label, "My notes: John 3");
    return item->content;
  }
  testing::ScriptureStore db_;
  int ids_ = 0;
};

TEST_F(NotesContext, NothingSaysSoAndNothingOpenKeepsTheEmptyTitle) {
  EXPECT_EQ(content(),
            "# My notes and highlights \u2014 John 3\n\n"
            "(No notes or highlights in this chapter.)\n");
  // With no title the label and heading keep their trailing space, because the title is simply put
  // after the fixed text.
  auto nothing_open = notes_context_item(db_.store(), {}, "");
  ASSERT_TRUE(nothing_open);
  EXPECT_EQ(nothing_open->label, "My notes: ");
  EXPECT_EQ(nothing_open->content,
            "# My notes and highlights \u2014 \n\n(No notes or highlights in this chapter.)\n");
}

// A range counts when part of it lies in the chapter. John 2:23–3:2 starts in chapter 2 but
// reaches into 3, so it is listed, while 4:1 is not.
TEST_F(NotesContext, NotesThenHighlightsOfTheRangesCoveringTheChapter) {
  note({"JHN", 2, 23, 3, 2}, "From the feast");  // begins in the chapter before
  note({"JHN", 3, 16, 3, 16}, "Loved");
  note({"JHN", 4, 1, 4, 1}, "Elsewhere");
  highlight({"JHN", 3, 3, 3, 5}, "yellow");
  highlight({"ROM", 3, 1, 3, 1}, "blue");  // another book's chapter 3
  EXPECT_EQ(content(),
            "# My notes and highlights \u2014 John 3\n\n"
            "## Note on John 2:23\u20133:2\n\nFrom the feast\n\n"
            "## Note on John 3:16\n\nLoved\n\n"
            "## Highlighted verses\n\n- John 3:3\u20135 (yellow)\n");
}

TEST_F(NotesContext, OnlyOneKindLeavesOutTheOtherSectionAndTheNothingLine) {
  highlight({"JHN", 3, 1, 3, 1}, "green");
  highlight({"JHN", 3, 2, 3, 2}, "pink");
  EXPECT_EQ(content(),
            "# My notes and highlights \u2014 John 3\n\n## Highlighted verses\n\n"
            "- John 3:1 (green)\n- John 3:2 (pink)\n");
  // Each note ends with a blank line, ready for whatever follows, so a text without highlights
  // ends in two newlines.
  EXPECT_EQ(notes_context_content("T", {{VerseRange{"JHN", 3, 1, 3, 1}, "n"}}, {}),
            "# My notes and highlights \u2014 T\n\n## Note on John 3:1\n\nn\n\n");
}

TEST_F(NotesContext, AFailedReadAddsNothing) {
  // The notes table can still be read, but the whole item fails, so the user's highlights are
  // never dropped silently.
  db_.write("DROP TABLE highlight");
  EXPECT_FALSE(notes_context_item(db_.store(), std::vector<ChapterRef>{{"JHN", 3}}, "John 3"));
}

// A file's size is looked at before anything is read: one at the limit or over it goes by path
// with none of its bytes read, so a huge file neither stalls the window nor exhausts memory.
TEST(FileContext, ModestUtf8IsQuotedAndAnythingElseGoesByPathReadingOnlyWhatIsQuoted) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool quoted;
    std::size_t bytes_read;
  };
  // The picture is small enough to be read, and all 9 bytes are, since its invalid UTF-8 shows
  // only then; after that it goes by path. "crème" counts as 6 because è takes two bytes in UTF-8.
  // An empty file is valid text and is quoted as nothing after its heading.
  const Case cases[] = {
      {"just-under.txt", std::string(FILE_QUOTE_LIMIT - 1, 'a'), true, FILE_QUOTE_LIMIT - 1},
      {"at-limit.txt", std::string(FILE_QUOTE_LIMIT, 'a'), false, 0},
      {"just-over.txt", std::string(FILE_QUOTE_LIMIT + 1, 'a'), false, 0},
      {"picture.png", std::string("\x89PNG\r\n\x1a\n\xff", 9), false, 9},
      {"empty.md", "", true, 0},
      {"caf\u00e9.md", "cr\u00e8me", true, 6},
  };
  for (const Case& c : cases) {
    std::filesystem::path path = dir.path() / path_from_utf8(c.name);
    ASSERT_TRUE(write_file(path, c.bytes));
    std::size_t bytes_read = 0;
    // Passes the request on to the real reader and adds up what comes back, so the count covers
    // all reads made through it.
    FileHeadReader counting = [&](const std::filesystem::path& p, std::size_t max_bytes) {
      auto bytes = read_file_head(p, max_bytes);
      if (bytes) bytes_read += bytes->size();
      return bytes;
    };
    auto item = read_file_context_item(path, counting);
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(bytes_read, c.bytes_read) << c.name;
    EXPECT_EQ(item->kind, AskContextKind::File);
    EXPECT_EQ(item->label, std::string("File: ") + c.name);
    EXPECT_EQ(item->fileName, std::optional<std::string>(c.name));
    if (c.quoted) {
      EXPECT_EQ(item->content, std::string("# File: ") + c.name + "\n\n" + c.bytes) << c.name;
    } else {
      EXPECT_EQ(item->content, path_to_utf8(path)) << c.name;
    }
  }
}

TEST(FileContext, NamesAndUnreadableFiles) {
  EXPECT_EQ(context_file_name(path_from_utf8("notes/a.txt")), "a.txt");
  // An empty path has no last component, so a fixed name stands in.
  EXPECT_EQ(context_file_name(std::filesystem::path()), "file");
  testing::TempDir dir;
  // A file that can't be read gives an I/O error, unlike a large or binary one, which still
  // becomes an item with its path.
  auto missing = read_file_context_item(dir.path() / "gone.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_io());
}

}  // namespace
}  // namespace corvanel
