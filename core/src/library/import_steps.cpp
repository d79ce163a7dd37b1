// The steps of epub_import.h that the Bible and the companion import share: the version id
// claim, the stored copy, the duplicate lookup and the rechecks inside the storing transaction.
#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "library/epub_import.h"
#include "library/stored_copy.h"
#include "library/version_identity.h"
#include "util/data_folder.h"
#include "util/platform.h"
#include "util/uuid.h"

namespace corvanel {
namespace {

// A catalogue id comes from a downloaded list, so it must not be able to name a file outside
// the epubs folder (a separator, "..", a drive letter) or one Windows cannot create.
bool is_plain_file_id(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.back() == '.' || id.back() == ' ') return false;
  for (char c : id) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// Canonical paths when both can be made; otherwise (the copy does not exist yet) the paths as
// given, component by component.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error_a;
  std::error_code error_b;
  auto canonical_a = std::filesystem::canonical(a, error_a);
  auto canonical_b = std::filesystem::canonical(b, error_b);
  if (!error_a && !error_b) return canonical_a == canonical_b;
  return a == b;
}

Result<bool> version_row_exists(Store& store, std::string_view id) {
  auto row = version_by_id(store, id);
  if (!row) return fail(std::move(row.error()));
  return row->has_value();
}

std::vector<ImportedBook> imported_books(std::vector<ParsedBook> books) {
  std::vector<ImportedBook> imported;
  imported.reserve(books.size());
  for (ParsedBook& book : books) {
    imported.push_back({std::move(book.id), std::move(book.title), std::move(book.chapters)});
  }
  return imported;
}

}  // namespace

Status store_epub_copy(const DataFolder& data_folder, std::string_view id,
                       const std::filesystem::path& source_path, const std::string& bytes) {
  if (!is_plain_file_id(id)) {
    return fail(
        CoreError::message(fmt::format("The version id \"{}\" can't be used as a file name.", id)));
  }
  if (auto created = data_folder.create_subfolders(); !created) return created;
  std::filesystem::path folder = data_folder.path / path_from_utf8(EPUBS_FOLDER_NAME);
  std::filesystem::path destination = folder / path_from_utf8(fmt::format("{}.epub", id));
  if (same_file(source_path, destination)) return {};

  std::filesystem::path temporary =
      folder / path_from_utf8(fmt::format(".{}{}{}", id, TEMPORARY_COPY_MARK, new_uuid_v4()));
  // One replacing rename: the earlier copy is never deleted ahead of it, so a failed move leaves
  // the version's copy as it was.
  return write_file_atomically(destination, bytes, temporary);
}

Result<std::optional<VersionRecord>> version_by_content_hash(Connection& connection,
                                                             std::string_view hash) {
  auto query = connection.prepare(
      fmt::format("SELECT {} FROM version WHERE contentHash = ? LIMIT 1", VERSION_COLUMNS));
  if (!query) return fail(std::move(query.error()));
  return query_version_row(*query, hash);
}

Status store_bible_version(Store& store, const VersionRecord& record, std::vector<ParsedBook> books,
                           const VersionWriteCheck& check) {
  return replace_version_text(store, record, imported_books(std::move(books)), check);
}

ImportResult<VersionIdClaim> claim_import_version_id(Store& store,
                                                     const std::filesystem::path& path,
                                                     std::string_view package_title,
                                                     const ImportOptions& options) {
  if (options.id) {
    auto claim = claim_given_version_id(*options.id);
    if (!claim) return fail(ImportError::from_core_error(std::move(claim.error())));
    return std::move(*claim);
  }
  auto versions = list_version_rows(store);
  if (!versions) return fail(ImportError::from_core_error(std::move(versions.error())));
  StringSet installed = installed_version_ids(std::move(*versions));
  // An import that stored its row after the listing above may have released its claim by now;
  // its id must not be derived again. The set grows every round, so this ends.
  while (true) {
    VersionIdClaim claim = claim_derived_version_id(path, package_title, installed);
    auto exists = version_row_exists(store, claim.id());
    if (!exists) return fail(ImportError::from_core_error(std::move(exists.error())));
    if (!*exists) return claim;
    installed.insert(claim.id());
  }
}

Status StoreRecheck::operator()(Connection& writer) {
  if (cancel_) return fail(CoreError::cancelled());
  if (claim_.derived()) {
    if (auto unused = ensure_version_id_unused(writer, claim_.id()); !unused) return unused;
  }
  if (options_.skip_duplicate_check) return {};
  auto installed = version_by_content_hash(writer, content_hash_);
  if (!installed) return fail(std::move(installed.error()));
  if (*installed) {
    installed_as_ = (*installed)->id;
    return fail(CoreError::message(ImportError::already_installed((*installed)->id).message()));
  }
  return {};
}

ImportError StoreRecheck::error_of(CoreError error) const {
  if (installed_as_) return ImportError::already_installed(*installed_as_);
  return ImportError::from_core_error(std::move(error));
}

double seconds_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void report_progress(const ProgressCallback& progress, double fraction,
                     const std::string& message) {
  if (progress) progress(fraction, message);
}

}  // namespace corvanel
