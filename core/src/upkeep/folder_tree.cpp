/*
 * Copies and removes folder trees by recursion, asking about links before folders so that neither
 * walk leaves the tree it was given. The two differ on failure: a copy stops at the first one, a
 * removal goes on and reports the first at the end. Errors come back as a Status, through the
 * error_code forms of the filesystem calls.
 */
#include "upkeep/folder_tree.h"

#include <string>

#include "util/file_system.h"
#include "util/data_folder.h"
#include "util/file.h"
#include "util/platform.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

CoreError io_error(const std::error_code& ec) {
  return CoreError::io_os(ec.value(), ec.message());
}

}  // namespace

bool is_left_out_of_backups(const fs::path& file_name) {
  return path_to_utf8(file_name) == ASSISTANT_KEY_FILE_NAME;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, not at its target.
  return fs::exists(fs::symlink_status(path, ec));
}

Status copy_folder_tree(const fs::path& source, const fs::path& destination,
                        std::vector<fs::path>* left_out) {
  if (auto made = create_dir_all_owned(destination); !made) return made;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fail(io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& from = it->path();
    fs::path to = destination / from.filename();
    // Comes before the link test, so a link with the key file's name is skipped without being
    // listed in left_out.
    if (is_left_out_of_backups(from.filename())) continue;
    if (is_link_or_junction(from)) {
      if (left_out) left_out->push_back(from);
      continue;
    }
    auto status = it->symlink_status(ec);
    if (ec) return fail(io_error(ec));
    if (fs::is_directory(status)) {
      if (auto copied = copy_folder_tree(from, to, left_out); !copied) return copied;
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(io_error(ec));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // only ec tells the two apart.
  if (ec) return fail(io_error(ec));
  return {};
}

Status copy_file_flushed(const fs::path& source, const fs::path& destination) {
  auto in = File::open_read(source);
  if (!in) return fail(std::move(in.error()));
  auto out = File::create(destination);
  if (!out) return fail(std::move(out.error()));
  std::string buffer(1 << 20, '\0');
  std::uint64_t offset = 0;
  while (true) {
    auto got = in->read_at(offset, buffer);
    if (!got) return fail(std::move(got.error()));
    // A read of zero bytes is the end of the file; an empty source gives an empty copy.
    if (*got == 0) break;
    if (auto put = out->write_at(offset, std::string_view(buffer.data(), *got)); !put) return put;
    offset += *got;
  }
  // Closed first, because sync_file opens the path again with a handle of its own.
  if (auto closed = out->close(); !closed) return closed;
  return sync_file(destination);
}

// Not fs::remove_all: on Windows the standard library sees a junction as the folder it points
// to and would empty that folder, wherever it is.
Status remove_tree(const fs::path& path) {
  Status first;
  auto note = [&](const std::error_code& ec) {
    // Keeps the earliest failure: when a child can't be removed, its folder fails too for not
    // being empty, and the child's error is the one that explains it.
    if (ec && first) first = fail(io_error(ec));
  };
  std::error_code ec;
  if (!is_link_or_junction(path) && fs::is_directory(fs::symlink_status(path, ec))) {
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (auto removed = remove_tree(it->path()); !removed && first) first = removed;
    }
    note(ec);
  }
  ec.clear();
  fs::remove(path, ec);  // a link or junction goes as itself
  note(ec);
  return first;
}

void remove_tree_quietly(const fs::path& path) {
  (void)remove_tree(path);
}

}  // namespace corvanel
