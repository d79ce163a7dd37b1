-- A chapter's highlights and notes are the rows whose span reaches it (chapter <= c and
-- chapterEnd >= c). With chapterEnd in the index, the rows of a long book that end before the
-- chapter are passed over in the index without reading them, so a chapter late in Psalms costs
-- what a short book's chapter costs however many marks the book holds.
DROP INDEX highlight_ref;
CREATE INDEX highlight_span ON highlight(bookId, chapter, chapterEnd);
DROP INDEX verse_note_ref;
CREATE INDEX verse_note_span ON verse_note(bookId, chapter, chapterEnd);
