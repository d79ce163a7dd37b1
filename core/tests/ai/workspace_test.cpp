/*
 * Checks the path rules of the AI workspace and the handling of attached files. Containment and
 * target resolution work on the text of a path, so most cases name folders that need not exist;
 * real temporary folders are used where links, deletion or file contents matter. Attachments are
 * copied into a folder under a name built from item id and file name, and prepare_file_attachments
 * later looks for that copy by the same name.
 */
#include "ai/workspace.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Paths as text with forward slashes, so one expectation serves both builds.
std::string slashes(const fs::path& path) {
  std::string text = path_to_utf8(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// Binary mode keeps the bytes as given, without line-end conversion on Windows.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Workspace, SessionFolders) {
  EXPECT_EQ(slashes(session_context_folder(path_from_utf8("C:/ws"), "1234")),
            "C:/ws/sessions/1234/context");
}

TEST(Workspace, InsideFolderCaseTable) {
  // Whole components are compared, so wsx is not inside ws, and case is ignored for Windows paths.
  // ".." is worked out first: in ws\sessions\..\..\x the first one cancels sessions and the second
  // leaves ws, which gives C:\Data\x. A relative path that climbs above its own start is refused
  // even if it seems to come back, as in ws/../../ws/x.
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  } cases[] = {
      {"C:\\Data\\ws", "C:\\Data\\ws", false},  // not inside itself
      {"C:\\Data\\Claude-Workspace", "c:\\data\\claude-workspace\\sessions\\x", true},
      {"C:\\Data\\ws", "C:\\Data\\ws\\..\\other\\x", false},
      {"C:\\Data\\ws", "C:\\Data\\wsx\\y", false},
      {"C:\\Data\\ws", "C:/Data/ws/./sessions/x", true},  // mixed separators, "."
      {"C:\\Data\\ws", "C:\\Data\\ws\\sessions\\..\\..\\x", false},
      {"C:\\Data\\ws", "D:\\Data\\ws\\x", false},
      {"C:\\Data\\ws", "C:Data\\ws\\x", false},  // drive-relative is not rooted
      {"C:\\", "C:\\x", true},
      {"\\\\server\\share\\ws", "//SERVER/share/ws/a", true},
      {"\\\\server\\share\\ws", "\\\\server\\other\\ws\\a", false},
      {"\\\\server\\share\\ws", "\\\\server\\share\\ws\\..\\x", false},
      {"\\\\?\\C:\\ws", "\\\\?\\c:\\ws\\a", true},
      {"\\\\?\\C:\\ws", "C:\\ws\\a", false},
      {"", "anything", true},
      {"/home/u/ws", "/home/u/ws/a/b", true},
      {"/home/u/ws", "/home/u/ws/../../etc", false},
      {"ws", "ws/../../ws/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_inside_folder(path_from_utf8(c.folder), path_from_utf8(c.path)), c.inside)
        << c.folder << " / " << c.path;
  }
}

TEST(Workspace, ResolvesTargetsInsideTheBase) {
  const fs::path base = path_from_utf8("C:\\ws\\sessions\\s1");
  struct Case {
    const char* target;
    // Outer spaces are trimmed and percent escapes decoded before the check: %2Fetc%2Fpasswd
    // becomes a rooted path and is refused. A web address gets no special treatment; it is taken
    // as a relative name, and its double slash shrinks to one.
    const char* expected;  // nullptr: none
  } cases[] = {
      {"assets/pic.png", "C:/ws/sessions/s1/assets/pic.png"},
      {"  assets\\my%20pic.png ", "C:/ws/sessions/s1/assets/my pic.png"},
      {"file:///C:/ws/sessions/s1/assets/a%20b.png", "C:/ws/sessions/s1/assets/a b.png"},
      {"C:\\WS\\sessions\\s1\\x.png", "C:/WS/sessions/s1/x.png"},
      {"https://example.org/a.png", "C:/ws/sessions/s1/https:/example.org/a.png"},
      {"..\\..\\secret.txt", nullptr},
      {"assets/../../s2/x.png", nullptr},
      {"   ", nullptr},
      {"file:///C:/ws/other/x.png", nullptr},
      {"C:x.png", nullptr},
      {"C:..\\s1\\x.png", nullptr},
      {"%2Fetc%2Fpasswd", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"/x.png", nullptr},
      {"..%00/x.png", nullptr},
      {"a/.. /.. /x.png", nullptr},  // Windows reads ".. " and "..." as ".."
      {"a/.../x.png", nullptr},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_inside_folder(base, c.target);
    if (!c.expected) {
      // The streamed part is evaluated only when the expectation fails, that is, when resolved
      // holds a value, so the dereference is valid.
      EXPECT_FALSE(resolved) << c.target << " -> " << slashes(*resolved);
    } else {
      EXPECT_EQ(resolved ? slashes(*resolved) : "(none)", c.expected) << c.target;
    }
  }
}

// Real folders, with a link inside the base pointing elsewhere: the answer is lexical, so
// "link/.." means the base again and never the link target's parent.
TEST(Workspace, ResolvesRealPathsWithoutFollowingLinks) {
  TempDir root;
  fs::path base = root / "ws";
  write(base / "x.txt", "inside");
  // Both files are called x.txt but differ in content, so reading the result tells which one was
  // reached.
  write(root / "outside" / "deep" / "x.txt", "outside");
  auto plain = resolve_inside_folder(base, "x.txt");
  ASSERT_TRUE(plain);
  EXPECT_EQ(slashes(*plain), slashes(base / "x.txt"));
  std::string address = slashes(base / "x.txt");
  if (address.front() != '/') address.insert(0, "/");
  auto by_address = resolve_inside_folder(base, "file://" + address);
  ASSERT_TRUE(by_address);
  EXPECT_TRUE(fs::equivalent(*by_address, base / "x.txt"));

  std::error_code ec;
  fs::create_directory_symlink(root / "outside" / "deep", base / "link", ec);
  // Creating links can need special rights on Windows. The checks above have run by then, so only
  // the link part is skipped.
  if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
  // Followed on disk, link/.. would be the "outside" folder, which has no x.txt of its own; read
  // as text, the two parts cancel and the base's file is meant.
  auto through = resolve_inside_folder(base, "link/../x.txt");
  ASSERT_TRUE(through);
  std::ifstream in(*through);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "inside");
  EXPECT_FALSE(resolve_inside_folder(base, "link/../../outside/deep/x.txt"));
}

TEST(Workspace, RemovingATreeRemovesLinksWithoutEmptyingTheirTargets) {
  TempDir root;
  write(root / "precious" / "keep.txt", "keep");
  write(root / "session" / "context" / "a.txt", "a");
  std::error_code ec;
  fs::create_directory_symlink(root / "precious", root / "session" / "context" / "link", ec);
  bool linked = !ec;
  ASSERT_TRUE(remove_folder_tree(root / "session"));
  EXPECT_FALSE(fs::exists(root / "session"));
  EXPECT_TRUE(fs::exists(root / "precious" / "keep.txt"));
  // A folder that is already gone counts as removed.
  EXPECT_TRUE(remove_folder_tree(root / "missing"));
  // The skip comes last so that plain removal is checked even where no link could be made.
  if (!linked) GTEST_SKIP() << "no folder links here: " << ec.message();
}

AskContextItem file_item(std::string id, std::string content, std::optional<std::string> name) {
  return {std::move(id), AskContextKind::File, "label", std::move(content), std::move(name)};
}

TEST(Workspace, PreparesFileItemsAndLeavesOthersAlone) {
  TempDir root;
  fs::path files = root / "files";
  // Only i1 and i2 qualify, being File items whose content is an absolute path. i3 holds text, i4
  // a relative path, and i5 is a passage whose content merely looks like a path.
  std::vector<AskContextItem> items = {
      file_item("i1", "C:\\Docs\\report.pdf", "report.pdf"),
      file_item("i2", "C:\\Docs\\other.pdf", std::nullopt),
      file_item("i3", "# File: x", "x"),
      file_item("i4", "Docs\\relative.pdf", "relative.pdf"),
      {"i5", AskContextKind::Passage, "John 3", "C:\\not\\a\\file", std::nullopt},
  };
  // Only i1 gets a copy. i2 has none and must fall back to its original path.
  write(files / attachment_copy_name(items[0]), "copy");
  auto prepared = prepare_file_attachments(items, files);
  ASSERT_EQ(prepared.items.size(), 5u);
  EXPECT_EQ(prepared.items[0].content, "# File: report.pdf\n\n(Attached to this message.)");
  // With no name given, the text says "file", while the attachment below takes other.pdf from the
  // path.
  EXPECT_EQ(prepared.items[1].content, "# File: file\n\n(Attached to this message.)");
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(prepared.items[i], items[i]);
  // The copy is read, but the model sees the user's name for the file.
  ASSERT_EQ(prepared.files.size(), 2u);
  EXPECT_EQ(prepared.files[0],
            (FileAttachment{files / attachment_copy_name(items[0]), "report.pdf"}));
  EXPECT_EQ(slashes(prepared.files[1].path), "C:/Docs/other.pdf");
  EXPECT_EQ(prepared.files[1].name, "other.pdf");
}

// Two attachments named alike, from different folders: each question must send its own file.
TEST(Workspace, SameNamedAttachmentsKeepTheirOwnCopies) {
  TempDir root;
  write(root / "a" / "notes.txt", "first");
  write(root / "b" / "notes.txt", "second");
  fs::path files = root / "files";
  auto first = file_item("id-1", path_to_utf8(root / "a" / "notes.txt"), "notes.txt");
  auto second = file_item("id-2", path_to_utf8(root / "b" / "notes.txt"), "notes.txt");
  // The name of the copy includes the item id, so the second copy does not overwrite the first in
  // the shared folder.
  ASSERT_TRUE(copy_file_attachment(first, files));
  ASSERT_TRUE(copy_file_attachment(second, files));
  auto prepared = prepare_file_attachments({first, second}, files);
  ASSERT_EQ(prepared.files.size(), 2u);
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(read(prepared.files[0].path), "first");
  EXPECT_EQ(read(prepared.files[1].path), "second");
  // An id from a stored row cannot steer the copy out of the folder.
  EXPECT_EQ(attachment_copy_name(file_item("../..", "", "..\\x.txt")), "-x.txt");
}

}  // namespace
}  // namespace corvanel
