// The delayed save of the reading position: the page's top-verse reports restart one 800 ms
// timer of the main window, and closing the window saves what is due at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.h"
#include "reader/reader_window_fixture.h"

namespace corvanel::reader {
namespace {

class ReaderPositionSaveTest : public testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    ReaderWindowTest::SetUp();
    install("kjv");
    // Every write of the setting, in order, whichever statement made it.
    ASSERT_TRUE(store().write([](Connection& c) {
      return c.exec(
          "CREATE TABLE position_write(value TEXT);"
          "CREATE TRIGGER position_insert AFTER INSERT ON setting WHEN new.key = 'reader.position'"
          " BEGIN INSERT INTO position_write VALUES (new.value); END;"
          "CREATE TRIGGER position_update AFTER UPDATE ON setting WHEN new.key = 'reader.position'"
          " BEGIN INSERT INTO position_write VALUES (new.value); END;");
    }));
  }

  std::vector<std::string> writes() {
    return store()
        .read([](Connection& c) -> Result<std::vector<std::string>> {
          auto rows = c.query("SELECT value FROM position_write ORDER BY rowid");
          if (!rows) return fail(std::move(rows.error()));
          return rows->collect([](Statement& row) { return row.column_text(0); });
        })
        .value();
  }

  // John 3 shown, its own save written, and then ten reports 120 ms apart, verses 1 to 10.
  void report_ten_verses() {
    reader().open_reference("JHN.3", false);
    timers.advance(POSITION_SAVE_DELAY_MS);
    ASSERT_EQ(writes().size(), 1u);
    for (int verse = 1; verse <= 10; ++verse) {
      if (verse > 1) timers.advance(120);
      send(0, R"({"type":"topVerse","ref":"JHN.3.)" + std::to_string(verse) + R"("})");
    }
  }
};

const std::string JOHN_3_10 = R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":10})";

TEST_F(ReaderPositionSaveTest, TenReportsGiveOneWriteEightHundredMillisecondsAfterTheLast) {
  open_ready_window();
  report_ten_verses();
  timers.advance(POSITION_SAVE_DELAY_MS - 1);
  EXPECT_EQ(writes().size(), 1u) << "nothing before the delay has run out";
  timers.advance(1);
  EXPECT_EQ(writes(),
            (std::vector<std::string>{
                R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":null})", JOHN_3_10}));
  EXPECT_FALSE(timers.running(windows[0]->hwnd(), POSITION_SAVE_TIMER_ID)) << "one-shot";
  timers.advance(10'000);
  EXPECT_EQ(writes().size(), 2u);
  EXPECT_EQ(setting(READER_POSITION_KEY), JOHN_3_10);
}

TEST_F(ReaderPositionSaveTest, ClosingTheWindowWritesTheDueSaveAtOnce) {
  open_ready_window();
  report_ten_verses();
  timers.advance(300);
  DestroyWindow(windows[0]->hwnd());
  EXPECT_EQ(writes().size(), 2u);
  EXPECT_EQ(setting(READER_POSITION_KEY), JOHN_3_10);
  timers.advance(10'000);
  shell::testing::pump_messages();
  EXPECT_EQ(writes().size(), 2u) << "the save is no longer due";
}

TEST_F(ReaderPositionSaveTest, EachWindowsTimerSavesOnlyItsOwnReader) {
  open_ready_window();
  open_ready_window();
  reader(0).open_reference("JHN.3", false);
  reader(1).open_reference("GEN.2", false);
  timers.advance(400);
  send(0, R"({"type":"topVerse","ref":"JHN.3.5"})");
  timers.advance(400);
  EXPECT_EQ(setting(READER_POSITION_KEY),
            R"({"versionId":"kjv","bookId":"GEN","chapter":2,"verse":null})");
  EXPECT_TRUE(reader(0).position_save_pending());
  EXPECT_FALSE(reader(1).position_save_pending());
  timers.advance(400);
  EXPECT_EQ(setting(READER_POSITION_KEY),
            R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":5})");
  EXPECT_EQ(writes().size(), 2u);
}

// With Bibles installed, a stored position that cannot be read is no reason for the import hint;
// nor may the place opened instead be saved over it before the user moves on.
TEST_F(ReaderPositionSaveTest, AnUnreadableStoredPositionOpensTheStartVersionAndStaysStored) {
  const std::string stored = R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":16})";
  ASSERT_TRUE(save_setting(store(), READER_POSITION_KEY, stored));
  // Reads of the setting table fail on the reader connection; writes go on.
  auto shadow = [this](const char* sql) {
    ASSERT_TRUE(store().read([sql](Connection& c) { return c.exec(sql); }));
  };
  shadow(
      "CREATE TEMP VIEW setting AS SELECT key, value FROM main.setting "
      "WHERE abs(-9223372036854775808) > 0");
  corvanel::testing::LogCapture log;

  open_ready_window();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}}));
  EXPECT_FALSE(reader().last_message());
  auto lines = log.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("[ERROR] read reading position: ") != std::string::npos;
  })) << ::testing::PrintToString(lines);

  send(0, R"({"type":"topVerse","ref":"GEN.1.5"})");
  timers.advance(POSITION_SAVE_DELAY_MS);
  shell::app_library_listener(LibraryEvent{LibraryEvent::VersionChanged{"kjv"}});
  shell::testing::pump_messages();
  timers.advance(POSITION_SAVE_DELAY_MS);
  EXPECT_EQ(writes(), std::vector<std::string>{stored});

  reader().open_reference("JHN.1", false);
  timers.advance(POSITION_SAVE_DELAY_MS);
  EXPECT_EQ(writes().size(), 2u) << "a move of the user's own is saved";

  // The shown version removed: the reader finds the start version again, not the import hint.
  install("web");
  reader().open_book_chapter("web", "JHN", 3);
  ASSERT_TRUE(fixture.app->library()->remove_version("web"));
  shell::testing::pump_messages();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}}));
  EXPECT_FALSE(reader().last_message());
  shadow("DROP VIEW temp.setting");
}

}  // namespace
}  // namespace corvanel::reader
