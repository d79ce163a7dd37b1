#include "ai/study_assets.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/workspace.h"
#include "util/file_system.h"
#include "util/platform.h"
#include "util/regex.h"
#include "util/timestamp.h"
#include "util/unicode.h"
#include "util/uuid.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

bool keeps_target(std::string_view target) {
  return target.starts_with("asset://") || target.starts_with("http") ||
         target.starts_with("data:");
}

struct SourceLine {
  std::optional<std::string> attribution;
  std::optional<std::string> sourceUrl;
};

// Only the first non-empty line after the image counts as its source line.
SourceLine source_line_after(std::string_view rest, const Regex& url) {
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find('\n', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view line = rest.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (!unicode::trim_white_space(line).starts_with("*Source:")) return {};
    std::size_t first = line.find_first_not_of("* \t\r");
    std::size_t last = line.find_last_not_of("* \t\r");
    SourceLine found;
    found.attribution = std::string(line.substr(first, last - first + 1));
    if (auto match = url.find(line)) found.sourceUrl = match->text();
    return found;
  }
  return {};
}

// The link would keep pointing into the conversation's folder, which the Study outlives.
CoreError not_copied(std::string_view target, const std::error_code& ec) {
  return CoreError::io_os(
      ec.value(), fmt::format("the picture {} could not be copied: {}", target, ec.message()));
}

}  // namespace

std::string asset_mime_type(std::string_view extension) {
  std::string lower = unicode::to_lower(extension);
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "gif") return "image/gif";
  if (lower == "webp") return "image/webp";
  if (lower == "svg") return "image/svg+xml";
  if (lower == "pdf") return "application/pdf";
  return "application/octet-stream";
}

Result<AssetImport> import_study_assets(std::string_view markdown,
                                        const std::optional<fs::path>& source_folder,
                                        const fs::path& assets_folder) {
  AssetImport result{std::string(markdown), {}};
  auto image = Regex::compile(IMAGE_LINK_PATTERN);
  auto url = Regex::compile(SOURCE_URL_PATTERN);
  if (!image || !url) return result;
  // A folder that cannot be made fails the first copy, which then says why.
  std::error_code ignored;
  fs::create_directories(assets_folder, ignored);

  // The text test of resolve_inside_folder sees names only; a link or junction inside the
  // folder may lead anywhere, so where the file really is must lie inside too.
  std::optional<fs::path> real_folder;
  if (source_folder) real_folder = resolved_location(*source_folder);

  auto matches = image->find_all(markdown);
  auto failed = [&](CoreError error) -> Result<AssetImport> {
    remove_imported_assets(result.assets, assets_folder);
    return fail(std::move(error));
  };
  // From the last match back, so the earlier matches' byte ranges still hold in the copy.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    std::string_view target = it->group(2);
    if (keeps_target(target) || !source_folder) continue;
    auto path = resolve_inside_folder(*source_folder, target);
    if (!path) continue;
    std::error_code ec;
    fs::file_status status = fs::status(*path, ec);
    // A name the system refuses (invalid_argument) can name no file either.
    if (status.type() == fs::file_type::not_found || ec == std::errc::invalid_argument) continue;
    if (ec) return failed(not_copied(target, ec));
    if (!fs::is_regular_file(status)) continue;
    std::optional<fs::path> real_path = resolved_location(*path);
    if (!real_folder || !real_path || !is_inside_folder(*real_folder, *real_path)) continue;
    std::string extension = unicode::to_lower(path_to_utf8(path->extension()));
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    if (extension.empty()) extension = "img";
    std::string uuid = new_uuid_v4();
    std::string filename = uuid + "." + extension;
    fs::path copy = assets_folder / path_from_utf8(filename);
    fs::copy_file(*real_path, copy, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(copy, ignored);
      return failed(not_copied(target, ec));
    }
    SourceLine source = source_line_after(markdown.substr(it->end()), *url);
    result.assets.push_back({uuid, filename, asset_mime_type(extension), source.sourceUrl,
                             source.attribution, format_db_timestamp(now_unix_seconds())});
    std::string link = "![" + std::string(it->group(1)) + "](asset://" + filename + ")";
    result.markdown.replace(it->start(), it->end() - it->start(), link);
  }
  std::reverse(result.assets.begin(), result.assets.end());
  return result;
}

void remove_imported_assets(std::span<const Asset> assets, const fs::path& assets_folder) {
  for (const Asset& asset : assets) {
    std::error_code ignored;
    fs::remove(assets_folder / path_from_utf8(asset.filename), ignored);
  }
}

}  // namespace corvanel
