// A small library to back up: a Store with one note and one study, nested assets, the
// assistant's key file in two places and, where the system allows, links under assets.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db_test_support.h"
#include "upkeep/backup.h"
#include "util/platform.h"

namespace corvanel::testing {

inline constexpr const char* SECRET_KEY_TEXT = "sk-or-secret-test-key";

class LibraryFixture : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    exec(
        "INSERT INTO verse_note VALUES ('n1', 'GEN', 1, 1, 1, 3, 'first note', "
        "'2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')");
    exec(
        "INSERT INTO study (id, title, question, answerMarkdown, createdAt, updatedAt) VALUES "
        "('s1', 'Grace', 'What is grace?', 'Gift.', '2026-01-01 00:00:00.000', "
        "'2026-01-01 00:00:00.000')");
    namespace fs = std::filesystem;
    fs::create_directories(root_.path() / "assets/maps/deep");
    fs::create_directories(root_.path() / "assets/Zeta");
    put("assets/a.png", std::string(5000, 'a'));
    put("assets/maps/deep/m.svg", "<svg/>");
    put("assets/Zeta/z.txt", "z");
    put("openrouter-key", SECRET_KEY_TEXT);
    put("assets/openrouter-key", SECRET_KEY_TEXT);
  }
  void put(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(write_file(root_ / relative, bytes));
  }
  DataFolder folder() const { return DataFolder{root_.path()}; }
  ExportContext context() const { return ExportContext::make(store_, folder()); }
};

}  // namespace corvanel::testing
