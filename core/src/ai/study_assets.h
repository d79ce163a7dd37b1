// Images of an answer copied out of the conversation's folder into the assets folder, so a
// Study keeps them after the conversation is gone; links become "asset://{file name}".
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/study_collection.h"

namespace corvanel {

inline constexpr std::string_view IMAGE_LINK_PATTERN =
    R"(!\[([^\]]*)\]\(([^)\s]+)(?:\s+"[^"]*")?\))";
inline constexpr std::string_view SOURCE_URL_PATTERN = R"(https?://[^\s*)]+)";

struct AssetImport {
  std::string markdown;
  std::vector<Asset> assets;  // in the order of their images in the text
};

// By the lower-cased extension; "application/octet-stream" for any other.
std::string asset_mime_type(std::string_view extension);

// A link to no file, or to one outside the source folder, stays as it is; a file there that
// cannot be copied fails the import with the reason, and every copy the import made goes with
// it. Without a source folder nothing is imported.
Result<AssetImport> import_study_assets(std::string_view markdown,
                                        const std::optional<std::filesystem::path>& source_folder,
                                        const std::filesystem::path& assets_folder);

// Removes the copies of these records from the assets folder, for a save that stores none of
// them: without an asset row no sweep would ever find them.
void remove_imported_assets(std::span<const Asset> assets,
                            const std::filesystem::path& assets_folder);

}  // namespace corvanel
