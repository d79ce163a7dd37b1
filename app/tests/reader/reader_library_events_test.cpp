// The readers of every open window following the library: a first import, a re-import, a new
// default version and a removal, each arriving as the library's event through the UI queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "reader/reader_window_fixture.h"
#include "scripture/start_version.h"

namespace corvanel::reader {
namespace {

using shell::testing::pump_messages;

// Feeds library events to the app's listener, or causes them by removing a version, and checks
// what each open reader then shows. Events pass through the UI queue, so a test has to pump
// messages before it looks at positions, renders or history. Chapter caches are filled on another
// thread, so tests wait for a key there instead of pumping.
class ReaderLibraryEventsTest : public testing::ReaderWindowTest {
 protected:
  void version_changed(const std::string& id) {
    shell::app_library_listener(LibraryEvent{LibraryEvent::VersionChanged{id}});
    pump_messages();
  }
  ReadingPosition shown(std::size_t window = 0) {
    return reader(window).current_position().value();
  }
  std::string last_render_html(std::size_t window) {
    auto all = renders(window);
    return all.empty() ? std::string() : all.back()["html"].get<std::string>();
  }
  // Until the window's cache holds the chapter; prefetching runs on a thread of its own.
  bool wait_until_cached(std::size_t window, const std::string& key) {
    // The deadline makes a prefetch that never arrives fail the test instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!windows.at(window)->panes().reader->chapter_cache->contains(key)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

TEST_F(ReaderLibraryEventsTest, TheFirstImportMovesAnEmptyReaderToItsFirstChapter) {
  open_ready_window();
  EXPECT_EQ(reader().last_message(), std::string(shell::IMPORT_HINT));
  install("kjv");
  shell::app_library_listener(LibraryEvent{LibraryEvent::JobChanged{1}});
  pump_messages();
  // The version is already in the store here, so only the kind of event keeps the reader from
  // moving.
  EXPECT_TRUE(renders().empty()) << "a job change leaves the reader alone";

  version_changed("kjv");
  EXPECT_EQ(shown(), (ReadingPosition{"kjv", "GEN", 1, {}}));
  EXPECT_EQ(renders().size(), 1u);
  EXPECT_FALSE(reader().last_message());
  // Filling an empty reader is not a move by the user, so there is nothing to go back to.
  EXPECT_TRUE(reader().history().back.empty());
}

TEST_F(ReaderLibraryEventsTest, AReimportShowsTheNewTextInEveryWindowAtTheSameVerse) {
  install("kjv");
  open_ready_window();
  open_ready_window();
  reader(0).open_reference("JHN.3.16", false);
  ASSERT_NE(last_render_html(0).find("Line 1."), std::string::npos);
  // Makes sure the second window holds a chapter of the old text before the re-import; otherwise
  // the cache check below could pass without anything having been dropped.
  ASSERT_TRUE(wait_until_cached(1, "kjv|GEN|2"));

  install("kjv", "Revised");
  version_changed("kjv");
  for (std::size_t window : {0u, 1u}) {
    EXPECT_NE(last_render_html(window).find(">Revised "), std::string::npos)
        << window << ": " << last_render_html(window);
    // A prefetch still running for the old text may finish at any time; it never lands.
    auto& cache = *windows[window]->panes().reader->chapter_cache;
    for (const std::string& key : cache.keys()) {
      auto chapter = cache.lookup(key);
      ASSERT_TRUE(chapter);
      EXPECT_NE(chapter->html.find("Revised"), std::string::npos) << window << " " << key;
    }
  }
  // The first window was opened at a verse, and the new render must scroll to it again.
  EXPECT_EQ(renders(0).back()["scrollTo"], "JHN.3.16");
  EXPECT_EQ(shown(1), (ReadingPosition{"kjv", "GEN", 1, {}}));
  EXPECT_EQ(reader(0).history().back.size(), 1u) << "the reference's own entry, no more";
  EXPECT_TRUE(reader(1).history().back.empty());
}

TEST_F(ReaderLibraryEventsTest, RemovingTheShownVersionOpensTheStartPosition) {
  install("kjv");
  install("web");
  open_ready_window();
  reader().open_book_chapter("web", "JHN", 3);
  // Stored after the move to "web", so the start position names a version that survives the first
  // removal.
  ASSERT_TRUE(save_setting(store(), READER_POSITION_KEY, R"(["kjv","JHN",3,16])"));
  std::size_t back = reader().history().back.size();

  ASSERT_TRUE(fixture.app->library()->remove_version("web"));
  pump_messages();
  // Verse 16 comes from the stored setting; the reader itself was at John 3 in "web" with no
  // verse.
  EXPECT_EQ(shown(), (ReadingPosition{"kjv", "JHN", 3, 16}));
  EXPECT_EQ(renders().back()["scrollTo"], "JHN.3.16");
  EXPECT_EQ(reader().history().back.size(), back);

  ASSERT_TRUE(fixture.app->library()->remove_version("kjv"));
  pump_messages();
  // With the last version gone there is no start position left, so the reader is empty again and
  // shows the hint.
  EXPECT_EQ(reader().current_position(), std::nullopt);
  EXPECT_EQ(reader().last_message(), std::string(shell::IMPORT_HINT));
}

TEST_F(ReaderLibraryEventsTest, ANewDefaultVersionTakesOverOnlyAReaderWithoutBackEntries) {
  install("kjv");
  ASSERT_TRUE(save_setting(store(), READER_POSITION_KEY, R"(["kjv","JHN",3,16])"));
  // Names a version that is not installed yet, so both windows start from the stored "kjv"
  // position.
  ASSERT_TRUE(save_setting(store(), DEFAULT_VERSION_KEY, R"("web")"));
  open_ready_window();
  open_ready_window();
  // One step back and one forward return to John 3 but leave back entries and drop the verse,
  // which marks this reader as moved by the user.
  reader(1).step_chapter(-1);
  reader(1).step_chapter(1);
  ASSERT_EQ(shown(1), (ReadingPosition{"kjv", "JHN", 3, {}}));
  std::size_t renders_before = renders(1).size();

  install("web");
  version_changed("web");
  // The takeover changes only the version; the book, chapter and verse stay.
  EXPECT_EQ(shown(0), (ReadingPosition{"web", "JHN", 3, 16}));
  EXPECT_TRUE(reader(0).history().back.empty());
  EXPECT_EQ(shown(1), (ReadingPosition{"kjv", "JHN", 3, {}})) << "moved by hand: stays";
  EXPECT_EQ(renders(1).size(), renders_before + 1) << "and only shows its chapter again";
}

TEST_F(ReaderLibraryEventsTest, EveryChapterMoveReadsTheNeighboursAhead) {
  install("kjv");
  open_ready_window();  // Genesis 1
  EXPECT_TRUE(wait_until_cached(0, "kjv|GEN|2"));
  reader().step_chapter(1);
  // Genesis 2 is followed by John 3 in this Bible, so reading ahead has to cross from one book
  // into the next.
  EXPECT_TRUE(wait_until_cached(0, "kjv|JHN|3"));
  EXPECT_TRUE(reader().history().back.size() == 1u);
}

}  // namespace
}  // namespace corvanel::reader
