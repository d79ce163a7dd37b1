/*
 * Checks the pure functions that turn a file name, package title and layout into a version's id,
 * title, abbreviation, language, source and verse scheme. They need no database: the installed ids
 * are passed in as a set, which keeps a derived id unique. Each function has a fallback for empty
 * or unhelpful input, and the tables pin down which one wins.
 */
#include "library/version_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/platform.h"

namespace corvanel {
namespace {

TEST(VersionIdentity, IdsAreSlugsMadeUniqueFromTheirBase) {
  struct Case {
    const char* file;
    const char* package_title;
    std::vector<std::string> installed;
    const char* id;
  };
  // A taken id gets the lowest free number from 2 up, so with eng-kjv and eng-kjv-3 installed the
  // result is eng-kjv-2. The number is added to the base, never to an id already numbered. A file
  // name without letters or digits gives way to the package title, and then to the word version.
  const std::vector<Case> cases = {
      {"books/eng-kjv.epub", "King James", {}, "eng-kjv"},
      {"books/eng-kjv.epub", "King James", {"eng-kjv"}, "eng-kjv-2"},
      {"books/eng-kjv.epub", "King James", {"eng-kjv", "eng-kjv-2"}, "eng-kjv-3"},
      {"books/eng-kjv.epub", "", {"eng-kjv", "eng-kjv-3"}, "eng-kjv-2"},
      {"My Bible (2020).epub", "", {}, "my-bible-2020"},
      {"!!!.epub", "Biblia Sacra", {}, "biblia-sacra"},
      {"!!!.epub", "???", {}, "version"},
      {"!!!.epub", "", {"version", "version-2"}, "version-3"},
      {"Ésaïe.epub", "", {}, "ésaïe"},
  };
  for (const Case& c : cases) {
    StringSet installed(c.installed.begin(), c.installed.end());
    EXPECT_EQ(derive_version_id(path_from_utf8(c.file), c.package_title, installed), c.id)
        << c.file;
  }
}

TEST(VersionIdentity, InstalledIdsComeFromTheRecords) {
  std::vector<VersionRecord> versions(2);
  versions[0].id = "kjv";
  versions[1].id = "web";
  EXPECT_EQ(installed_version_ids(std::move(versions)), (StringSet{"kjv", "web"}));
}

TEST(VersionIdentity, TitleFallsBackToTheFileStem) {
  EXPECT_EQ(derive_title("World English Bible", path_from_utf8("x/eng-web.epub")),
            "World English Bible");
  EXPECT_EQ(derive_title("", path_from_utf8("x/eng-web.epub")), "eng-web");
  EXPECT_EQ(derive_title("", path_from_utf8("")), "");
}

TEST(VersionIdentity, Abbreviations) {
  struct Case {
    const char* title;
    const char* abbreviation;
  };
  // Recognised names come before initials: The NET Bible gives NET, not TNB, and British wins when
  // Catholic is named too. Otherwise the capital initials count, at most five, so The Holy Bible,
  // English Standard Version stops at THBES. Titles without capitals give their first four
  // characters in upper case, as in LA S; ß becomes SS there, which turns maß into MASS.
  const std::vector<Case> cases = {
      {"World English Bible", "WEB"},
      {"World English Bible British Edition", "WEBBE"},
      {"World English Bible Catholic Edition", "WEBC"},
      {"World English Bible, British and Catholic", "WEBBE"},
      {"New King James Version", "KJV"},
      {"The Holy Bible, American Standard Version", "ASV"},
      {"Young's Literal Translation", "YLT"},
      {"Douay-Rheims 1899 American Edition", "DRA"},
      {"The NET Bible", "NET"},
      {"Revised Standard Version", "RSV"},
      {"The Holy Bible, English Standard Version", "THBES"},
      {"God's Word to the Nations", "GWN"},
      {"Biblia Sacra Vulgata", "BSV"},
      {"Ökumenische Übersetzung", "ÖÜ"},
      {"la sainte bible", "LA S"},
      {"maß", "MASS"},
      {"straße", "STRA"},
      {"nt", "NT"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_abbreviation(c.title), c.abbreviation) << c.title;
}

TEST(VersionIdentity, LanguageSourceAndScheme) {
  EXPECT_EQ(language_or_default(std::string("EN-us")), "EN-us");
  EXPECT_EQ(language_or_default(std::string()), "en");
  EXPECT_EQ(language_or_default(std::nullopt), "en");

  EXPECT_EQ(non_empty_text(""), std::nullopt);
  // Spaces count as text and are not trimmed.
  EXPECT_EQ(non_empty_text(" x "), " x ");

  EXPECT_EQ(source_for_layout(std::nullopt, SourceLayout::Ebible), "ebible");
  EXPECT_EQ(source_for_layout(std::nullopt, SourceLayout::Gutenberg), "gutenberg");
  EXPECT_EQ(source_for_layout(std::nullopt, SourceLayout::StandardEbooks), "standardebooks");
  EXPECT_EQ(source_for_layout(std::nullopt, SourceLayout::Generic), "user");
  // A given source wins even when it is empty; the layout decides only when there is none. The
  // language differs, since there an empty string also yields the default.
  EXPECT_EQ(source_for_layout(std::string(), SourceLayout::Ebible), "");

  EXPECT_EQ(detect_versification_scheme("Douay-Rheims 1899 American Edition"), "vulgate");
  EXPECT_EQ(detect_versification_scheme("The RHEIMS New Testament"), "vulgate");
  EXPECT_EQ(detect_versification_scheme("Clementine Vulgate"), "vulgate");
  // The Latin spelling does not match, so this title gets the default scheme.
  EXPECT_EQ(detect_versification_scheme("Biblia Sacra Vulgata"), "kjv");
  EXPECT_EQ(detect_versification_scheme(""), "kjv");
}

}  // namespace
}  // namespace corvanel
