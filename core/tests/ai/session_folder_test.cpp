/*
 * Checks how a session folder is laid out on disk for one question and which prompt comes back.
 * prepare_session_folder writes the system prompt to CLAUDE.md, puts each context item in a
 * numbered file, copies attached files beside them and returns a prompt that lists the context
 * files by relative path. The tests run it in a temporary workspace, then compare both the prompt
 * and the files. The file names matter most, since the prompt and the disk must agree on them.
 */
#include "ai/session_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ai/openrouter_request.h"
#include "ai/workspace.h"
#include "log_capture.h"
#include "test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A file that doesn't exist reads as an empty string, so a comparison with non-empty text fails
// for a missing file too.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete for the next step.
  std::ofstream(path, std::ios::binary) << text;
}

AskContextItem item(std::string id, AskContextKind kind, std::string label, std::string content,
                    std::optional<std::string> file_name = std::nullopt) {
  return AskContextItem{std::move(id), kind, std::move(label), std::move(content),
                        std::move(file_name)};
}

TEST(SessionFolder, SlugsAndFileNames) {
  // Letters and digits of any script are kept in lower case. Each run of other characters becomes
  // one hyphen, and hyphens at the edges are dropped: "--Über  ÄRGER--" gives "über-ärger".
  struct Case {
    const char* label;
    const char* slug;
  } slugs[] = {
      {"Reading: John 3 (ESV)", "reading-john-3-esv"},
      {"Passage: Romans 5:1\u201311", "passage-romans-5-1-11"},
      {"--Über  ÄRGER--", "über-ärger"},
      {"\u0391\u0393\u0391\u03a0\u0397 \u0661\u0662",
       "\u03b1\u03b3\u03b1\u03c0\u03b7-\u0661\u0662"},
      {"?!: ()", ""},
      // Cut at 40 characters, not bytes, even when a hyphen ends the cut.
      {"ééééééééééééééééééééééééééééééééééééééé long", "ééééééééééééééééééééééééééééééééééééééé-"},
  };
  for (const Case& c : slugs) EXPECT_EQ(context_file_slug(c.label), c.slug) << c.label;

  // Both numbers are padded to at least two digits, and 123 is kept whole. A label with no usable
  // characters leaves the slug empty, but the numbers still tell the files apart.
  EXPECT_EQ(context_file_name(0, 1, "Notes"), "00-01-notes.md");
  EXPECT_EQ(context_file_name(7, 12, "Notes"), "07-12-notes.md");
  EXPECT_EQ(context_file_name(123, 12, "Notes"), "123-12-notes.md");
  EXPECT_EQ(context_file_name(0, 3, "***"), "00-03-.md");
}

TEST(SessionFolder, QuestionWithoutItems) {
  TempDir workspace;
  ClaudeSettings settings;
  settings.preset = WorldviewPreset::Baptist;
  auto prompt = prepare_session_folder(workspace.path(), "s1", 0, {}, "Who was Hiram?", settings);
  ASSERT_TRUE(prompt) << prompt.error().format_message();
  // Without items the "Read these context files first" list is left out altogether.
  EXPECT_EQ(*prompt,
            "Your session folder is `sessions/s1/` (save any images in `sessions/s1/assets/`).\n"
            "\nQuestion:\nWho was Hiram?");
  // The false matches the direct_api argument, so the file must not contain the section about a
  // conversation without tools.
  EXPECT_EQ(read_text(workspace / "CLAUDE.md"), build_system_prompt(settings, false));
  EXPECT_TRUE(fs::is_directory(workspace / "sessions/s1/assets"));
  // is_empty throws when the path doesn't exist, so this also proves that the context folder was
  // made.
  EXPECT_TRUE(fs::is_empty(workspace / "sessions/s1/context"));

  // Rewritten before every question, with the settings of that question.
  settings.preset = WorldviewPreset::Neutral;
  ASSERT_TRUE(prepare_session_folder(workspace.path(), "s2", 0, {}, "Q", settings));
  EXPECT_EQ(read_text(workspace / "CLAUDE.md"), build_system_prompt(settings, false));
}

TEST(SessionFolder, ContextFilesAndCopies) {
  TempDir workspace;
  TempDir outside("corvanel-attach");
  write_text(outside / "a/report.pdf", "first report");
  write_text(outside / "b/report.pdf", "second report");
  const std::string first = path_to_utf8(outside / "a/report.pdf");
  const std::string second = path_to_utf8(outside / "b/report.pdf");
  // A file item's content is either a path or the quoted text itself. Here two absolute paths lead
  // to files of the same name, one content is text, one path is relative and one absolute path
  // leads nowhere. Just the first two should end up as copies.
  const std::vector<AskContextItem> items = {
      item("r1", AskContextKind::Reading, "Reading: John 3", "# John 3\ntext"),
      item("f1", AskContextKind::File, "File: report.pdf", first, "report.pdf"),
      item("f2", AskContextKind::File, "File: report.pdf", second, "report.pdf"),
      item("f3", AskContextKind::File, "File: notes.txt", "# notes.txt\n\nsmall text", "notes.txt"),
      item("f4", AskContextKind::File, "File: rel", "relative/x.pdf", "x.pdf"),
      item("f5", AskContextKind::File, "File: gone", path_to_utf8(outside / "missing.pdf")),
  };
  // Must exist before the call below, or the error logged during it would be missed.
  testing::LogCapture log;
  auto prompt = prepare_session_folder(workspace.path(), "s1", 7, items, "Compare them.", {});
  ASSERT_TRUE(prompt) << prompt.error().format_message();
  // The 7 passed in becomes the prefix 07, and the second number is the item's place in the list,
  // counted from 01. It keeps the two report.pdf entries apart although their slugs are equal.
  EXPECT_EQ(*prompt,
            "Your session folder is `sessions/s1/` (save any images in `sessions/s1/assets/`).\n"
            "Read these context files first:\n"
            "- `sessions/s1/context/07-01-reading-john-3.md`\n"
            "- `sessions/s1/context/07-02-file-report-pdf.md`\n"
            "- `sessions/s1/context/07-03-file-report-pdf.md`\n"
            "- `sessions/s1/context/07-04-file-notes-txt.md`\n"
            "- `sessions/s1/context/07-05-file-rel.md`\n"
            "- `sessions/s1/context/07-06-file-gone.md`\n"
            "\nQuestion:\nCompare them.");

  const fs::path context = workspace / "sessions/s1/context";
  EXPECT_EQ(read_text(context / "07-01-reading-john-3.md"), "# John 3\ntext");
  // Same file name, different files: each copy keeps its own content.
  EXPECT_EQ(read_text(context / "files" / path_from_utf8(attachment_copy_name(items[1]))),
            "first report");
  EXPECT_EQ(read_text(context / "files" / path_from_utf8(attachment_copy_name(items[2]))),
            "second report");
  // For a copied attachment the context file holds a pointer to the copy, not its content.
  EXPECT_EQ(read_text(context / "07-03-file-report-pdf.md"),
            "# File: report.pdf\n\nThe file was copied to `sessions/s1/context/files/" +
                attachment_copy_name(items[2]) + "`. Read it with the Read tool.");
  EXPECT_EQ(read_text(context / "07-04-file-notes-txt.md"), "# notes.txt\n\nsmall text");
  // A relative path is not followed: the text is written out unchanged, just like quoted text.
  EXPECT_EQ(read_text(context / "07-05-file-rel.md"), "relative/x.pdf");
  // A failed copy is logged, and the item keeps its path rather than naming a copy.
  EXPECT_EQ(read_text(context / "07-06-file-gone.md"), items[5].content);
  // This item has no file name, so the name to look for is its id followed by the fallback "file".
  EXPECT_FALSE(fs::exists(context / "files/f5-file"));
  auto lines = log.lines();
  // Exactly one such line also shows that the relative path and the quoted text were not tried as
  // copies, as each failed attempt would add another.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("ERROR") != std::string::npos &&
                                   line.find("Ask: copying file: ") != std::string::npos;
                          }),
            1);
  // The caller's items keep the paths (stored and sent to OpenRouter as they are).
  EXPECT_EQ(items[1].content, first);
}

TEST(SessionFolder, RetryReplacesTheFiles) {
  TempDir workspace;
  std::vector<AskContextItem> items = {item("n", AskContextKind::Notes, "Notes", "old")};
  // Session, question number and label are the same in both calls, so both write 00-01-notes.md.
  // The second must replace the content; appending would leave "oldnew".
  ASSERT_TRUE(prepare_session_folder(workspace.path(), "s", 0, items, "Q", {}));
  items[0].content = "new";
  ASSERT_TRUE(prepare_session_folder(workspace.path(), "s", 0, items, "Q", {}));
  EXPECT_EQ(read_text(workspace / "sessions/s/context/00-01-notes.md"), "new");
}

TEST(SessionFolder, FolderThatCannotBeMadeIsAnIoError) {
  TempDir workspace;
  // A plain file with the folder's name makes creating the folder fail on every platform, without
  // depending on permissions.
  write_text(workspace / "sessions", "a file where the folder belongs");
  auto prompt = prepare_session_folder(workspace.path(), "s", 0, {}, "Q", {});
  ASSERT_FALSE(prompt);
  EXPECT_TRUE(std::holds_alternative<CoreError::Io>(prompt.error().value));
  // The folders come before CLAUDE.md, so a failure there leaves no prompt file behind.
  EXPECT_FALSE(fs::exists(workspace / "CLAUDE.md"));
}

}  // namespace
}  // namespace corvanel
