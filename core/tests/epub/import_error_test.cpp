#include "epub/import_error.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(ImportError, MessagesReadAsTheLibraryShowsThem) {
  const std::vector<std::pair<ImportError, std::string>> cases = {
      {ImportError::not_zip(), "The file is not a valid EPUB (it isn't a zip archive)."},
      {ImportError::no_package(), "The EPUB has no package (OPF) file."},
      {ImportError::missing("META-INF/container.xml"),
       "The EPUB is missing META-INF/container.xml."},
      {ImportError::no_bible_books(), "No Bible books were recognised in this EPUB."},
      {ImportError::structure_mismatch(3, 40),
       "This EPUB doesn't follow the Bible's book, chapter and verse structure (it has no verse "
       "numbers, and only 3 of 40 recognised books have the expected chapters). It looks like a "
       "retelling or story Bible, so it can't be mapped reliably. Nothing was imported."},
      {ImportError::cancelled(), "Import was cancelled."},
      {ImportError::already_installed("kjv"), "This EPUB is already installed (kjv)."},
      {ImportError::from_core_error(CoreError::database(5, "database is locked")),
       "Database error: database is locked"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(ImportError, BecomesACoreErrorAtTheJobBoundary) {
  CoreError cancelled = ImportError::cancelled().into_core_error();
  EXPECT_TRUE(cancelled.is_cancelled()) << "a cancelled job never shows the import message";

  CoreError missing = ImportError::missing("OEBPS/content.opf").into_core_error();
  ASSERT_TRUE(missing.is_message());
  EXPECT_EQ(missing.format_message(), "The EPUB is missing OEBPS/content.opf.");

  for (CoreError original :
       {CoreError::database(5, "database is locked"), CoreError::io_os(2, "No such file"),
        CoreError::cancelled(), CoreError::message("text")}) {
    CoreError back = ImportError::from_core_error(original).into_core_error();
    EXPECT_EQ(back.format_message(), original.format_message());
    EXPECT_EQ(back.value.index(), original.value.index());
  }
  EXPECT_TRUE(ImportError::from_core_error(CoreError::cancelled()).is<ImportError::Cancelled>());
}

}  // namespace
}  // namespace corvanel
