#include "panels/annotations_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "panels/panels_window_fixture.h"
#include "scripture/note_save.h"

namespace corvanel::panels {
namespace {

// Every entry was edited after all were made: the order and the Date go by when it was made.
const std::string EDITED_LATER = "2026-12-31 00:00:00.000";

AnnotationEntry highlight(std::string id, VerseRange range, std::string color, std::string text,
                          std::string at) {
  std::string label = range.label();
  return {std::move(id),    std::move(range), std::move(text),           EDITED_LATER,
          std::move(label), std::move(color), AnnotationKind::Highlight, std::move(at)};
}
AnnotationEntry note(std::string id, VerseRange range, std::string text, std::string at) {
  std::string label = range.label();
  return {std::move(id),    std::move(range), std::move(text),      EDITED_LATER,
          std::move(label), std::nullopt,     AnnotationKind::Note, std::move(at)};
}

std::vector<std::string> ids(const std::vector<AnnotationEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.id);
  return out;
}

// Loaded order: highlights, then notes.
const std::vector<AnnotationEntry> ENTRIES = {
    highlight("h-jhn", {"JHN", 3, 16, 3, 16}, "yellow", "For God so loved",
              "2026-03-01 00:00:00.000"),
    highlight("h-gen", {"GEN", 1, 1, 1, 1}, "green", "In the beginning", "2026-01-01 00:00:00.000"),
    highlight("h-jhn-2", {"JHN", 3, 16, 3, 17}, "yellow", "For God so", "2026-01-01 00:00:00.000"),
    note("n-jhn", {"JHN", 3, 16, 3, 16}, "Loved\nthe WORLD", "2026-01-01 00:00:00.000"),
    note("n-xyz", {"XYZ", 1, 1, 1, 1}, "unknown book", "2026-02-01 00:00:00.000"),
};

TEST(AnnotationFilterTest, FiltersByKindBookColourAndText) {
  using Kind = AnnotationFilter::Kind;
  struct Case {
    AnnotationFilter filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {"n-xyz", "h-gen", "h-jhn", "h-jhn-2", "n-jhn"}},
      {{Kind::Highlights}, {"h-gen", "h-jhn", "h-jhn-2"}},
      {{Kind::Notes}, {"n-xyz", "n-jhn"}},
      {{Kind::Any, "JHN"}, {"h-jhn", "h-jhn-2", "n-jhn"}},
      {{Kind::Any, std::nullopt, "yellow"}, {"h-jhn", "h-jhn-2"}},
      {{Kind::Notes, std::nullopt, "yellow"}, {}},                    // notes have no colour
      {{Kind::Any, std::nullopt, std::nullopt, "world"}, {"n-jhn"}},  // text, either case
      {{Kind::Any, std::nullopt, std::nullopt, "john"}, {"h-jhn", "h-jhn-2", "n-jhn"}},  // label
      {{Kind::Any, std::nullopt, std::nullopt, "loved the"}, {}},  // a line feed is no blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(filtered_annotations(ENTRIES, c.filter)), c.expected) << c.filter.query;
  }
}

TEST(AnnotationFilterTest, SortsAreStable) {
  AnnotationFilter newest;
  newest.newest_first = true;
  // Equal times keep the loaded order: highlights before notes.
  EXPECT_EQ(ids(filtered_annotations(ENTRIES, newest)),
            (std::vector<std::string>{"h-jhn", "n-xyz", "h-gen", "h-jhn-2", "n-jhn"}));
}

TEST(AnnotationFilterTest, RowCellsAndBookList) {
  EXPECT_EQ(annotation_row_cells(ENTRIES[0]),
            (std::vector<std::string>{"John 3:16", "Highlight (yellow)", "For God so loved",
                                      "2026-03-01"}));
  AnnotationEntry long_note = note("n", {"GEN", 1, 1, 1, 1}, "a\nb" + std::string(300, 'c'), "x");
  auto cells = annotation_row_cells(long_note);
  EXPECT_EQ(cells[1], "Note");
  EXPECT_EQ(cells[2], "a b" + std::string(197, 'c'));
  EXPECT_EQ(cells[3], "x");
  EXPECT_EQ(annotation_book_ids(ENTRIES), (std::vector<std::string>{"XYZ", "GEN", "JHN"}));
}

TEST(AnnotationFilterTest, LayoutAt96Dpi) {
  AnnotationsLayout out = annotations_layout(820, 500, 96);
  EXPECT_EQ(out.kind.left, 12);
  EXPECT_EQ(out.text.left, 486);
  EXPECT_EQ(out.text.right - out.text.left, 184);
  EXPECT_EQ(out.order.left, 678);
  EXPECT_EQ(out.list.top, 46);
  EXPECT_EQ(out.list.bottom, 488);
  EXPECT_EQ(
      annotations_layout(400, 300, 96).text.right - annotations_layout(400, 300, 96).text.left, 80);
}

class AnnotationsWindowTest : public testing::PanelsWindowTest {};

TEST_F(AnnotationsWindowTest, FiltersDeletesAndEveryReaderRefreshes) {
  shell::MainWindow& window = open_reading_window();
  open_reading_window();
  auto id = save_note_text(store(), std::nullopt, {"JHN", 3, 16, 3, 16}, "my note",
                           "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  note(1).open_note(*id);  // open in the other window's note panel
  note(1).set_preview(false);
  ASSERT_TRUE(store().write([](Connection& c) {
    return c.run(
        "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
        "createdAt, updatedAt) VALUES ('h1', 'GEN', 1, 1, 1, 1, 'green', '2026-01-01', "
        "'2026-01-01')");
  }));
  auto annotations = AnnotationsWindow::open(window);
  ASSERT_TRUE(annotations);
  HWND list = annotations->control(AnnotationsWindow::LIST);
  EXPECT_EQ(list_rows(list, 0), (std::vector<std::string>{"Genesis 1:1", "John 3:16"}));
  EXPECT_EQ(list_rows(list, 2)[0], "In the beginning God created the heaven and the earth.");

  choose(annotations->control(AnnotationsWindow::KIND_COMBO), 2);
  EXPECT_EQ(list_rows(list, 1), std::vector<std::string>{"Note"});

  runtime.controls.at(0)->scripts.clear();
  runtime.controls.at(1)->scripts.clear();
  ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  click(annotations->control(AnnotationsWindow::DELETE_BUTTON));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Delete this note (John 3:16)?");
  EXPECT_TRUE(list_rows(list, 0).empty());
  EXPECT_EQ(all_annotations(store(), std::nullopt)->size(), 1u);
  for (std::size_t i = 0; i < 2; ++i) {
    bool told = false;
    for (const auto& script : runtime.controls.at(i)->scripts) {
      told = told || script.starts_with("window.reader.applyAnnotations(");
    }
    EXPECT_TRUE(told) << "window " << i;
  }
  // The panel let the note go: the next key there stores nothing under its id.
  EXPECT_FALSE(note(1).note_id());
  type(note_control(shell::ids::NOTE_EDITOR, 1), "more");
  timers.advance(NOTE_AUTOSAVE_MS);
  EXPECT_FALSE(note_by_id(store(), *id).value());
  // The book stays in the combo after its last entry went.
  EXPECT_EQ(SendMessageW(annotations->control(AnnotationsWindow::BOOK_COMBO), CB_GETCOUNT, 0, 0),
            3);
  DestroyWindow(annotations->dialog()->hwnd);
}

TEST_F(AnnotationsWindowTest, OpeningANoteMovesTheReaderAndOpensTheNotePanel) {
  shell::MainWindow& window = open_reading_window();
  auto id =
      save_note_text(store(), std::nullopt, {"GEN", 1, 2, 1, 2}, "void", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  auto annotations = AnnotationsWindow::open(window);
  ASSERT_TRUE(annotations);
  ListView_SetItemState(annotations->control(AnnotationsWindow::LIST), 0, LVIS_SELECTED,
                        LVIS_SELECTED);
  click(annotations->control(AnnotationsWindow::OPEN_BUTTON));
  EXPECT_TRUE(annotations->dialog()->done);
  EXPECT_EQ(reader().current_position()->bookId, "GEN");
  EXPECT_EQ(note().note_id(), *id);
  EXPECT_EQ(window.layout_state().inspector_mode, shell::InspectorMode::Note);
  DestroyWindow(annotations->dialog()->hwnd);
}

}  // namespace
}  // namespace corvanel::panels
