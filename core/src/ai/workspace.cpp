/*
 * Builds the paths of a conversation's folders, prepares attached files and decides whether a link
 * target lies inside a folder. Path checks work on text: split_path takes a path apart by Windows
 * rules in every build, normalized_parts resolves the dots, and component_texts gives the
 * lower-cased parts that are compared. Folder checks must normalize before they compare, or a ".."
 * could pass as an ordinary name. The copy's file name is built in one function, which both the
 * copying and the later lookup use.
 */
#include "ai/workspace.h"

#include <cctype>

#include "util/file_system.h"
#include "util/percent_encoding.h"
#include "util/platform.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The cast is needed because std::isalpha is undefined for negative char values, which bytes
// outside ASCII can be.
bool is_drive(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// A path as Windows reads it, whatever the build: the standard library's own splitting differs
// between the two, and the guards built on it must not.
struct PathParts {
  std::string prefix;  // "C:", "\\server\share", "\\?\C:", with backslashes
  bool drive_only = false;
  bool root = false;
  std::vector<std::string> names;  // ".", ".." and ordinary names
};

// Returns the position after the one separator that ends the piece: for "a\b" from 0 the piece is
// "a" and the result 2.
std::size_t next_piece(std::string_view text, std::size_t pos, std::string& piece) {
  std::size_t end = pos;
  while (end < text.size() && !is_separator(text[end])) ++end;
  piece.assign(text.substr(pos, end - pos));
  return end < text.size() ? end + 1 : end;
}

PathParts split_path(std::string_view text) {
  PathParts parts;
  std::size_t pos = 0;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    std::string first;
    std::string second;
    bool device = text.size() >= 4 && (text[2] == '?' || text[2] == '.') && is_separator(text[3]);
    if (device) {
      pos = next_piece(text, 4, first);
      parts.prefix = std::string("\\\\") + text[2] + "\\" + first;
      // "\\?\UNC\server\share\x" gets the prefix "\\?\UNC\server\share" and the single name "x",
      // so ".." cannot climb out of the share.
      if (text[2] == '?' && first == "UNC") {
        pos = next_piece(text, pos, first);
        pos = next_piece(text, pos, second);
        parts.prefix += "\\" + first + "\\" + second;
      }
    } else {
      pos = next_piece(text, 2, first);
      pos = next_piece(text, pos, second);
      parts.prefix = "\\\\" + first + "\\" + second;
    }
    // A share is always rooted: what follows it starts at its top.
    parts.root = true;
  } else if (is_drive(text)) {
    parts.prefix.assign(text.substr(0, 2));
    parts.drive_only = true;
    pos = 2;
  }
  // Tells "C:\x", which is rooted, from "C:x", which is relative to the drive's current folder.
  if (pos < text.size() && is_separator(text[pos])) parts.root = true;
  while (pos < text.size()) {
    // Skipping separators one by one makes "a//b" the same as "a/b".
    if (is_separator(text[pos])) {
      ++pos;
      continue;
    }
    std::string name;
    pos = next_piece(text, pos, name);
    parts.names.push_back(std::move(name));
  }
  return parts;
}

std::string join_parts(const PathParts& parts) {
  const char separator = static_cast<char>(fs::path::preferred_separator);
  std::string text = parts.prefix;
  if (parts.root) text += separator;
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    if (i > 0) text += separator;
    text += parts.names[i];
  }
  return text;
}

// "a/b/../../../c" becomes "../c": the first two ".." take back b and a, the third has nothing
// left and stays.
PathParts normalized_parts(std::string_view text) {
  PathParts parts = split_path(text);
  std::vector<std::string> names;
  for (auto& name : parts.names) {
    if (name == ".") continue;
    // ".." takes back an ordinary name; with none to take back (at the top, or after other
    // ".."s) it stays, so the path keeps pointing where it pointed.
    if (name == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
      continue;
    }
    names.push_back(std::move(name));
  }
  parts.names = std::move(names);
  return parts;
}

// Lower-casing makes comparisons ignore case in every build. The root is a part of its own, so
// "C:x" and "C:\x" never compare equal.
std::vector<std::string> component_texts(const PathParts& parts) {
  std::vector<std::string> texts;
  if (!parts.prefix.empty()) texts.push_back(unicode::to_lower(utf8::sanitize(parts.prefix)));
  if (parts.root) texts.emplace_back("\\");
  for (const auto& name : parts.names) texts.push_back(unicode::to_lower(utf8::sanitize(name)));
  return texts;
}

bool is_absolute_text(std::string_view text) {
  PathParts parts = split_path(text);
  // With a prefix, the root decides in every build: "C:x" is not absolute. Without one, "/x" is
  // absolute except on Windows, where it still depends on the current drive.
  if (!parts.prefix.empty()) return parts.root;
#ifdef _WIN32
  return false;
#else
  return parts.root;
#endif
}

std::string last_component(std::string_view name) {
  std::size_t cut = name.find_last_of("/\\");
  // A name that ends in a separator gives an empty text, which the callers replace.
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

}  // namespace

std::string attachment_name(const AskContextItem& item) {
  std::string name = last_component(item.fileName ? *item.fileName : "file");
  return name.empty() ? "file" : name;
}

bool names_file_to_copy(const AskContextItem& item) {
  // Content starting with "#" is text, not a path. prepare_file_attachments writes such a heading,
  // so an item it has handled is not taken for a path again.
  return item.kind == AskContextKind::File && !item.content.starts_with("#") &&
         is_absolute_text(item.content);
}

fs::path session_folder_path(const fs::path& workspace, std::string_view id) {
  return workspace / "sessions" / path_from_utf8(id);
}

fs::path session_context_folder(const fs::path& workspace, std::string_view id) {
  return session_folder_path(workspace, id) / "context";
}

fs::path normalize_path(const fs::path& path) {
  return path_from_utf8(join_parts(normalized_parts(path_to_utf8(path))));
}

std::vector<std::string> path_component_texts(const fs::path& path) {
  return component_texts(split_path(path_to_utf8(path)));
}

bool is_inside_folder(const fs::path& folder, const fs::path& path) {
  auto folder_texts = component_texts(normalized_parts(path_to_utf8(folder)));
  auto path_texts = component_texts(normalized_parts(path_to_utf8(path)));
  // The folder itself does not count as inside. Comparing whole parts also keeps "/a/bc" out of
  // "/a/b", which a plain text prefix would let in.
  if (folder_texts.size() >= path_texts.size()) return false;
  for (std::size_t i = 0; i < folder_texts.size(); ++i) {
    if (folder_texts[i] != path_texts[i]) return false;
  }
  return true;
}

std::optional<fs::path> resolve_inside_folder(const fs::path& base, std::string_view target) {
  std::string_view trimmed = unicode::trim_white_space(target);
  if (trimmed.empty()) return std::nullopt;
  std::string candidate;
  constexpr std::string_view FILE_SCHEME = "file://";
  if (trimmed.starts_with(FILE_SCHEME)) {
    candidate = percent_decode(trimmed.substr(FILE_SCHEME.size()));
    if (candidate.size() > 2 && candidate[2] == ':') candidate.erase(0, 1);
  } else {
    PathParts parts = split_path(trimmed);
    if (parts.root || (!parts.prefix.empty() && !parts.drive_only)) {
      // A target already written as a full path is taken literally, so a "%20" in it stays as it
      // is.
      candidate.assign(trimmed);
    } else {
      std::string decoded = percent_decode(trimmed);
      PathParts decoded_parts = split_path(decoded);
      // A decoded root or drive ("%2Fetc", "C:x") replaces the base, as Windows joins paths.
      if (decoded_parts.root || !decoded_parts.prefix.empty()) {
        candidate = std::move(decoded);
      } else {
        candidate = path_to_utf8(base);
        candidate += static_cast<char>(fs::path::preferred_separator);
        candidate += decoded;
      }
    }
  }
  // The system would cut the path at a NUL and see something else than was checked.
  if (candidate.find('\0') != std::string::npos) return std::nullopt;
  // Windows drops trailing dots and blanks from names, so ".. " or "..." may climb like "..".
  for (const auto& name : split_path(candidate).names) {
    // A plain "." or ".." is left to the normalizing below; other names made up of dots and blanks
    // are refused outright.
    if (name != "." && name != ".." && name.find_first_not_of(". ") == std::string::npos) {
      return std::nullopt;
    }
  }
  // Dots are resolved before the check, so "a/../b" is accepted while "../b" ends up outside base
  // and gives nothing.
  fs::path normalized = path_from_utf8(join_parts(normalized_parts(candidate)));
  if (!is_inside_folder(base, normalized)) return std::nullopt;
  return normalized;
}

Status remove_folder_tree(const fs::path& path) {
  Status first;
  auto note = [&](const std::error_code& ec) {
    // Keeps the first error and lets the removal go on, so one locked file does not stop the rest
    // from being deleted.
    if (ec && first) first = fail(CoreError::io(ec));
  };
  std::error_code ec;
  // A link or junction is not entered: the link goes, and what it points to stays.
  if (!is_link_or_junction(path) && fs::is_directory(fs::symlink_status(path, ec))) {
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      Status removed = remove_folder_tree(it->path());
      if (!removed && first) first = removed;
    }
    note(ec);
  }
  // Without this, an error left from above could be mistaken for one of the removal. The folder
  // itself goes last, as it must be empty by then.
  ec.clear();
  fs::remove(path, ec);
  note(ec);
  return first;
}

std::string attachment_copy_name(const AskContextItem& item) {
  // The id comes from stored rows too: only its plain characters go into a file name.
  std::string id;
  for (char c : item.id) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') id += c;
  }
  // The id in front keeps apart two attachments that have the same file name but different ids.
  return id + "-" + attachment_name(item);
}

Status copy_file_attachment(const AskContextItem& item, const fs::path& files_folder) {
  std::error_code ec;
  fs::create_directories(files_folder, ec);
  if (ec) return fail(CoreError::io(ec));
  // Overwriting lets the same attachment be copied again without an error.
  fs::copy_file(path_from_utf8(item.content), files_folder / path_from_utf8(attachment_copy_name(item)),
                fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(CoreError::io(ec));
  return {};
}

FileAttachments prepare_file_attachments(const std::vector<AskContextItem>& items,
                                         const fs::path& files_folder) {
  FileAttachments result;
  for (const auto& item : items) {
    // The caller's items stay unchanged; the new content goes into this copy, in the same order.
    result.items.push_back(item);
    if (!names_file_to_copy(item)) continue;
    std::string name = attachment_name(item);
    fs::path copy = files_folder / path_from_utf8(attachment_copy_name(item));
    // The user's name for the file, else the name of the file itself.
    std::string sent_name = item.fileName ? name : last_component(item.content);
    if (sent_name.empty()) sent_name = name;
    std::error_code ec;
    // Prefers the copy in files_folder, and falls back to the user's own path when there is none.
    result.files.push_back(
        {fs::exists(copy, ec) ? copy : path_from_utf8(item.content), std::move(sent_name)});
    // Puts a short heading in place of the local path, which travels in files instead.
    result.items.back().content = "# File: " + name + "\n\n(Attached to this message.)";
  }
  return result;
}

}  // namespace corvanel
