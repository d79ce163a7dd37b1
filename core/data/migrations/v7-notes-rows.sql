-- The notes index keeps each row's kind and refId in columns it cannot index (UNINDEXED), so a
-- trigger that changed or removed a row by them read the whole index: a note saved at 12,000
-- indexed rows took 6-14 ms, and removing a companion edition of 1,000 stories 12 s. Each row's
-- rowid in the index is kept here under its kind and refId, and the triggers find rows by it.
-- The index and its rows stay as they are, so the notes search ranks as before. A kind and refId
-- could name more than one row of the index; the triggers, like those before them, change all.
CREATE TABLE notes_fts_row (
  kind TEXT NOT NULL,
  refId TEXT NOT NULL,
  ftsRowid INTEGER NOT NULL,
  PRIMARY KEY (kind, refId, ftsRowid)
) WITHOUT ROWID;
INSERT INTO notes_fts_row(kind, refId, ftsRowid)
  SELECT kind, refId, rowid FROM notes_fts WHERE kind IS NOT NULL AND refId IS NOT NULL;

DROP TRIGGER verse_note_ai;
DROP TRIGGER verse_note_au;
DROP TRIGGER verse_note_ad;
DROP TRIGGER study_ai;
DROP TRIGGER study_au;
DROP TRIGGER study_ad;
DROP TRIGGER favorite_ai;
DROP TRIGGER favorite_au;
DROP TRIGGER favorite_ad;
DROP TRIGGER companion_section_ai;
DROP TRIGGER companion_section_ad;

-- Inside a trigger, last_insert_rowid() is the rowid of the index row just inserted.
CREATE TRIGGER verse_note_ai AFTER INSERT ON verse_note BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('note', new.id, '', new.markdown);
  INSERT INTO notes_fts_row(kind, refId, ftsRowid) VALUES ('note', new.id, last_insert_rowid());
END;
CREATE TRIGGER verse_note_au AFTER UPDATE ON verse_note BEGIN
  UPDATE notes_fts SET body = new.markdown
    WHERE rowid IN (SELECT ftsRowid FROM notes_fts_row WHERE kind = 'note' AND refId = new.id);
END;
CREATE TRIGGER verse_note_ad AFTER DELETE ON verse_note BEGIN
  DELETE FROM notes_fts
    WHERE rowid IN (SELECT ftsRowid FROM notes_fts_row WHERE kind = 'note' AND refId = old.id);
  DELETE FROM notes_fts_row WHERE kind = 'note' AND refId = old.id;
END;

CREATE TRIGGER study_ai AFTER INSERT ON study BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('study', new.id, new.title,
    new.question || char(10) || new.answerMarkdown || char(10) || new.userNotesMarkdown || char(10) || new.tags);
  INSERT INTO notes_fts_row(kind, refId, ftsRowid) VALUES ('study', new.id, last_insert_rowid());
END;
CREATE TRIGGER study_au AFTER UPDATE ON study BEGIN
  UPDATE notes_fts SET title = new.title,
    body = new.question || char(10) || new.answerMarkdown || char(10) || new.userNotesMarkdown || char(10) || new.tags
    WHERE rowid IN (SELECT ftsRowid FROM notes_fts_row WHERE kind = 'study' AND refId = new.id);
END;
CREATE TRIGGER study_ad AFTER DELETE ON study BEGIN
  DELETE FROM notes_fts
    WHERE rowid IN (SELECT ftsRowid FROM notes_fts_row WHERE kind = 'study' AND refId = old.id);
  DELETE FROM notes_fts_row WHERE kind = 'study' AND refId = old.id;
END;

CREATE TRIGGER favorite_ai AFTER INSERT ON favorite BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('favorite', new.id, coalesce(new.label, ''), '');
  INSERT INTO notes_fts_row(kind, refId, ftsRowid) VALUES ('favorite', new.id, last_insert_rowid());
END;
CREATE TRIGGER favorite_au AFTER UPDATE OF label ON favorite BEGIN
  UPDATE notes_fts SET title = coalesce(new.label, '')
    WHERE rowid IN (SELECT ftsRowid FROM notes_fts_row WHERE kind = 'favorite' AND refId = new.id);
END;
CREATE TRIGGER favorite_ad AFTER DELETE ON favorite BEGIN
  DELETE FROM notes_fts
    WHERE rowid IN (SELECT ftsRowid FROM notes_fts_row WHERE kind = 'favorite' AND refId = old.id);
  DELETE FROM notes_fts_row WHERE kind = 'favorite' AND refId = old.id;
END;

CREATE TRIGGER companion_section_ai AFTER INSERT ON companion_section BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('story', new.versionId || ':' || new.idx, new.title, new.plainText);
  INSERT INTO notes_fts_row(kind, refId, ftsRowid) VALUES ('story', new.versionId || ':' || new.idx, last_insert_rowid());
END;
CREATE TRIGGER companion_section_ad AFTER DELETE ON companion_section BEGIN
  DELETE FROM notes_fts WHERE rowid IN
    (SELECT ftsRowid FROM notes_fts_row WHERE kind = 'story' AND refId = old.versionId || ':' || old.idx);
  DELETE FROM notes_fts_row WHERE kind = 'story' AND refId = old.versionId || ':' || old.idx;
END;

-- Removing a story removes its links through their foreign key, which without an index read
-- every link of every edition for each story.
CREATE INDEX companion_ref_on_section ON companion_ref(versionId, sectionIdx);
