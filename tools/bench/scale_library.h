// Libraries of many Bibles for the benchmarks of costs that grow with the library: the folder
// ROOT/bibles-N holds N copies of the Zipf corpus (ids zipf01, zipf02, ...), whose words are
// spread like a real translation's. One is made once and reused by later runs; a run only adds
// the Bibles it lacks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data_option.h"

namespace corvanel::bench {

// Where the libraries live when --root is not given: beside the system's temporary files.
std::filesystem::path default_scale_root();

// The id of the i-th synthetic Bible, counting from 1.
std::string scale_version_id(int i);

// Opens ROOT/bibles-N, first writing the synthetic Bibles it lacks; says why on standard error
// and returns nothing on failure.
std::optional<OpenedData> open_scale_library(const std::filesystem::path& root, int bibles);

// "1/5/20" as {1, 5, 20}; nothing (and a word on standard error) for anything else.
std::optional<std::vector<int>> parse_size_list(const std::string& text, const char* option);

}  // namespace corvanel::bench
