/*
 * Checks the annotations window from its pixel layout to the effects its buttons have elsewhere.
 * The layout comes from a plain function, so it is tested with numbers alone; the window tests
 * fill the store first, then open the dialog over a reading window and work its controls. A delete
 * has to reach the store, the list, both readers and the other window's note panel, while opening
 * a note marks the dialog done and moves the reader.
 */
#include "panels/annotations_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "panels/panels_window_fixture.h"
#include "scripture/note_save.h"

namespace corvanel::panels {
namespace {

TEST(AnnotationsLayoutTest, LayoutAt96Dpi) {
  AnnotationsLayout out = annotations_layout(820, 500, 96);
  EXPECT_EQ(out.kind.left, 12);
  EXPECT_EQ(out.text.left, 486);
  EXPECT_EQ(out.text.right - out.text.left, 184);
  EXPECT_EQ(out.order.left, 678);
  EXPECT_EQ(out.list.top, 46);
  EXPECT_EQ(out.list.bottom, 488);
  // This width is 420 less than the one above, more than the 184 the text field had there, so the
  // field stops at 80 instead of going negative.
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
  // Genesis comes first although the note on John was stored before the highlight: rows do not
  // follow the order of insertion.
  EXPECT_EQ(list_rows(list, 0), (std::vector<std::string>{"Genesis 1:1", "John 3:16"}));
  EXPECT_EQ(list_rows(list, 2)[0], "In the beginning God created the heaven and the earth.");

  choose(annotations->control(AnnotationsWindow::KIND_COMBO), 2);
  EXPECT_EQ(list_rows(list, 1), std::vector<std::string>{"Note"});

  // Drops what the readers were sent while opening, so the loop below finds only calls the delete
  // caused.
  runtime.controls.at(0)->scripts.clear();
  runtime.controls.at(1)->scripts.clear();
  ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  click(annotations->control(AnnotationsWindow::DELETE_BUTTON));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Delete this note (John 3:16)?");
  EXPECT_TRUE(list_rows(list, 0).empty());
  // The list is empty because it still shows notes only; the highlight is the one annotation left
  // in the store.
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
  // The dialog is only marked done here; its window still exists, so the test destroys it at the
  // end.
  EXPECT_TRUE(annotations->dialog()->done);
  EXPECT_EQ(reader().current_position()->bookId, "GEN");
  EXPECT_EQ(note().note_id(), *id);
  EXPECT_EQ(window.layout_state().inspector_mode, shell::InspectorMode::Note);
  DestroyWindow(annotations->dialog()->hwnd);
}

}  // namespace
}  // namespace corvanel::panels
