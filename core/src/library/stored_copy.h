// Where an installed version's stored EPUB copy lives. The relative paths come from the database,
// and a restored backup can hold anything there, so a path is only ever used when it stays inside
// the data folder's epubs folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/data_folder.h"

namespace corvanel {

inline constexpr std::string_view EPUBS_FOLDER_NAME = "epubs";

// An import writes its copy as ".{id}.epub.tmp-{uuid}" in the epubs folder and renames it into
// place; one ended half way leaves it for the start-up sweep (sweep_upkeep_leftovers).
inline constexpr std::string_view TEMPORARY_COPY_MARK = ".epub.tmp-";

// The file that a data-folder-relative path such as "epubs/web.epub" names, or nothing when the
// path is absolute, climbs out with "..", names a stream (":"), lies outside the epubs folder, or
// leads outside it through a link.
std::optional<std::filesystem::path> stored_copy_path(const DataFolder& data_folder,
                                                      std::string_view relative);

// "epubs/{id}.epub": where an import keeps the copy of a version with that id.
std::string stored_copy_relative_path(std::string_view version_id);

}  // namespace corvanel
