-- Companion editions: stories linked to passages, searchable with the notes.

ALTER TABLE version ADD COLUMN kind TEXT NOT NULL DEFAULT 'bible';

CREATE TABLE companion_section (
  versionId TEXT NOT NULL REFERENCES version(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  groupTitle TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  html TEXT NOT NULL,
  plainText TEXT NOT NULL,
  PRIMARY KEY (versionId, idx)
);

CREATE TABLE companion_ref (
  versionId TEXT NOT NULL,
  sectionIdx INTEGER NOT NULL,
  bookId TEXT NOT NULL,
  chapterStart INTEGER NOT NULL,
  chapterEnd INTEGER NOT NULL,
  FOREIGN KEY (versionId, sectionIdx) REFERENCES companion_section(versionId, idx) ON DELETE CASCADE
);
CREATE INDEX companion_ref_book ON companion_ref(bookId, chapterStart, chapterEnd);

-- Sections are only ever inserted and deleted (a re-import replaces them), so no update trigger.
CREATE TRIGGER companion_section_ai AFTER INSERT ON companion_section BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('story', new.versionId || ':' || new.idx, new.title, new.plainText);
END;
CREATE TRIGGER companion_section_ad AFTER DELETE ON companion_section BEGIN
  DELETE FROM notes_fts WHERE kind = 'story' AND refId = old.versionId || ':' || old.idx;
END;
