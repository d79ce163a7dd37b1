// The Claude workspace: each conversation's folders, the lexical containment test that guards
// every deletion and import there, link targets resolved inside a folder, and attached files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_context_item.h"
#include "util/error.h"

namespace corvanel {

std::filesystem::path session_folder_path(const std::filesystem::path& workspace,
                                          std::string_view id);
std::filesystem::path session_context_folder(const std::filesystem::path& workspace,
                                             std::string_view id);

// Paths are split by our own Windows-style rules (drive and share prefixes, both separators)
// so both builds answer alike; nothing here touches the file system.
std::filesystem::path normalize_path(const std::filesystem::path& path);
std::vector<std::string> path_component_texts(const std::filesystem::path& path);

// True when path lies strictly below folder; letter case is ignored and ".." is seen through.
bool is_inside_folder(const std::filesystem::path& folder, const std::filesystem::path& path);
// A link target of an answer as a normalised path below base, or none.
std::optional<std::filesystem::path> resolve_inside_folder(const std::filesystem::path& base,
                                                           std::string_view target);

// Removes a file or a folder tree. Links and junctions inside are removed themselves, never
// descended into. Keeps going after a failure and returns the first one.
Status remove_folder_tree(const std::filesystem::path& path);

// A file sent with a question: read from path (the unique copy when there is one), sent
// under the user's own file name.
struct FileAttachment {
  std::filesystem::path path;
  std::string name;
  bool operator==(const FileAttachment&) const = default;
};

struct FileAttachments {
  std::vector<AskContextItem> items;
  std::vector<FileAttachment> files;
};

// A File item whose content is an absolute path names a file to copy; one whose content begins
// with "#" already holds the file's text.
bool names_file_to_copy(const AskContextItem& item);
// The item's file name without folders, or "file".
std::string attachment_name(const AskContextItem& item);
// The name under which a file item's copy is kept in the files folder: the item's id and the
// file name, so two attachments named alike never share a copy.
std::string attachment_copy_name(const AskContextItem& item);
// Copies the file an item names into the files folder under attachment_copy_name.
Status copy_file_attachment(const AskContextItem& item, const std::filesystem::path& files_folder);

FileAttachments prepare_file_attachments(const std::vector<AskContextItem>& items,
                                         const std::filesystem::path& files_folder);

}  // namespace corvanel
