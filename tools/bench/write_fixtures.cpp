// corvanel-bench write-fixtures DIR: writes the test EPUBs as files, so that the importer can be
// run on them from the command line. DIR/good holds a Bible in every publisher layout, a whole
// King James Bible in the Standard Ebooks source layout and a companion edition; DIR/odd holds
// Bibles of unusual structure that import with warnings; DIR/bad holds files every import must
// refuse.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "fixtures/companion_epub.h"
#include "fixtures/layout_bible_epub.h"
#include "fixtures/standard_ebooks_bible.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

using fixtures::EpubBuilder;
using fixtures::FixtureBook;

const std::vector<FixtureBook> BOOKS = {{"GEN", 3, 4}, {"EXO", 2, 3}, {"MAT", 2, 5}};

std::vector<std::pair<std::string, std::string>> good_fixtures() {
  return {
      {"ebible.epub", fixtures::layout_bible_epub(SourceLayout::Ebible, BOOKS).build()},
      {"gutenberg.epub", fixtures::layout_bible_epub(SourceLayout::Gutenberg, BOOKS).build()},
      {"standardebooks.epub",
       fixtures::layout_bible_epub(SourceLayout::StandardEbooks, BOOKS).build()},
      {"generic.epub", fixtures::layout_bible_epub(SourceLayout::Generic, BOOKS).build()},
      {"companion.epub", fixtures::companion_epub().build()},
      {"standardebooks-kjv.epub",
       fixtures::standard_ebooks_bible_epub(fixtures::StandardEbooksContents::Navigation).build()},
  };
}

std::vector<std::pair<std::string, std::string>> odd_fixtures() {
  return {
      {"repeated-chapter.epub",
       fixtures::repeated_chapter_epub(SourceLayout::Generic, true).build()},
      {"repeated-toc.epub", fixtures::repeated_toc_epub(BOOKS, 2000).build()},
  };
}

std::vector<std::pair<std::string, std::string>> bad_fixtures() {
  std::string good = fixtures::layout_bible_epub(SourceLayout::Generic, BOOKS).build();
  return {
      {"truncated.epub", good.substr(0, good.size() / 2)},
      {"not-a-zip.epub", "plain text, not an archive"},
      {"no-container.epub", EpubBuilder().container_text(std::nullopt).build()},
      {"no-package.epub", EpubBuilder().package_text(std::nullopt).build()},
      {"nine-stories.epub", fixtures::companion_epub(fixtures::nine_companion_stories()).build()},
  };
}

bool write_all(const std::filesystem::path& folder,
               const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const auto& [name, bytes] : files) {
    if (auto written = write_file(folder / name, bytes); !written) {
      std::fprintf(stderr, "%s\n", written.error().format_message().c_str());
      return false;
    }
  }
  return true;
}

int run(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: corvanel-bench write-fixtures DIR\n");
    return 2;
  }
  const std::filesystem::path root = path_from_utf8(args[0]);
  if (!write_all(root / "good", good_fixtures()) || !write_all(root / "odd", odd_fixtures()) ||
      !write_all(root / "bad", bad_fixtures())) {
    return 1;
  }
  return 0;
}

const Registrar reg{{"write-fixtures",
                     "write-fixtures DIR   write the test EPUBs (good/, odd/, bad/)",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
