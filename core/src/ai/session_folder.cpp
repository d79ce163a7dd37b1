#include "ai/session_folder.h"

#include <fmt/format.h>

#include <system_error>

#include "ai/openrouter_request.h"
#include "ai/workspace.h"
#include "util/data_folder.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t SLUG_LIMIT = 40;

Status create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(CoreError::io(ec));
  return {};
}

// The copy keeps the item's id in its name, so a later question never reads an earlier,
// different file that happened to have the same name. An item whose file is not copied keeps
// its path, as one that is never copied does.
std::string copy_and_describe(const AskContextItem& item, const fs::path& files_folder,
                              std::string_view conversation_id) {
  if (Status copied = copy_file_attachment(item, files_folder); !copied) {
    log_error_context("Ask: copying file", copied.error());
    // Told of a copy, the assistant would look for a file that is not there.
    return item.content;
  }
  return fmt::format(
      "# File: {}\n\nThe file was copied to `sessions/{}/context/files/{}`. Read it with the Read "
      "tool.",
      item.fileName ? *item.fileName : "file", conversation_id, attachment_copy_name(item));
}

}  // namespace

std::string context_file_slug(std::string_view label) {
  std::string slug = slugify(label);
  std::size_t pos = 0;
  for (std::size_t n = 0; n < SLUG_LIMIT && pos < slug.size(); ++n) utf8::decode_next(slug, pos);
  slug.resize(pos);
  return slug;
}

std::string context_file_name(std::int64_t idx, std::size_t n, std::string_view label) {
  return fmt::format("{:02}-{:02}-{}.md", idx, n, context_file_slug(label));
}

Result<std::string> prepare_session_folder(const fs::path& workspace,
                                           std::string_view conversation_id, std::int64_t idx,
                                           const std::vector<AskContextItem>& items,
                                           std::string_view question,
                                           const ClaudeSettings& settings) {
  const fs::path session = session_folder_path(workspace, conversation_id);
  const fs::path context = session_context_folder(workspace, conversation_id);
  if (Status made = create_folders(session / "assets"); !made) return fail(made.error());
  if (Status made = create_folders(context); !made) return fail(made.error());
  if (Status written =
          write_file_atomically(workspace / "CLAUDE.md", build_system_prompt(settings, false));
      !written) {
    return fail(written.error());
  }

  std::vector<std::string> contents;
  contents.reserve(items.size());
  for (const AskContextItem& item : items) {
    contents.push_back(names_file_to_copy(item)
                           ? copy_and_describe(item, context / "files", conversation_id)
                           : item.content);
  }
  // The copies may have raced with a removal of the folder; the files below need it.
  if (Status made = create_folders(context); !made) return fail(made.error());

  std::string prompt = fmt::format(
      "Your session folder is `sessions/{0}/` (save any images in `sessions/{0}/assets/`).",
      conversation_id);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string name = context_file_name(idx, i + 1, items[i].label);
    if (Status written = write_file_atomically(context / path_from_utf8(name), contents[i]);
        !written) {
      return fail(written.error());
    }
    if (i == 0) prompt += "\nRead these context files first:";
    prompt += fmt::format("\n- `sessions/{}/context/{}`", conversation_id, name);
  }
  prompt += "\n\nQuestion:\n";
  prompt += question;
  return prompt;
}

}  // namespace corvanel
