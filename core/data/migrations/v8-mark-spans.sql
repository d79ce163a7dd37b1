-- A chapter's highlights and notes are the rows whose span reaches it (chapter <= c and
-- chapterEnd >= c). Those that start in the chapter come from the (bookId, chapter) index; those
-- that start earlier and run into it are rows across chapters, few in any library, and these
-- indexes hold only them. A chapter late in Psalms then costs what its own marks cost, however
-- many marks the book holds.
CREATE INDEX highlight_span ON highlight(bookId, chapterEnd) WHERE chapterEnd > chapter;
CREATE INDEX verse_note_span ON verse_note(bookId, chapterEnd) WHERE chapterEnd > chapter;
