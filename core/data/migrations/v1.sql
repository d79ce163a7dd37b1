-- The base schema. Column names are lower camel case and are read by name and by position.

CREATE TABLE version (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  abbrev TEXT NOT NULL,
  language TEXT NOT NULL DEFAULT 'en',
  source TEXT NOT NULL,
  sourceId TEXT,
  license TEXT,
  versificationScheme TEXT NOT NULL DEFAULT 'kjv',
  verseLevel BOOLEAN NOT NULL DEFAULT 1,
  epubPath TEXT,
  contentHash TEXT,
  importedAt DATETIME,
  parserVersion INTEGER NOT NULL DEFAULT 0,
  importReport TEXT
);
CREATE INDEX version_on_contentHash ON version(contentHash);

CREATE TABLE version_book (
  versionId TEXT NOT NULL REFERENCES version(id) ON DELETE CASCADE,
  bookId TEXT NOT NULL,
  nativeName TEXT NOT NULL,
  ordinal INTEGER NOT NULL,
  chapterCount INTEGER NOT NULL,
  PRIMARY KEY (versionId, bookId)
);

CREATE TABLE chapter (
  versionId TEXT NOT NULL REFERENCES version(id) ON DELETE CASCADE,
  bookId TEXT NOT NULL,
  chapter INTEGER NOT NULL,
  html TEXT NOT NULL,
  PRIMARY KEY (versionId, bookId, chapter)
);

-- verse keeps its implicit rowid: verse_fts is keyed by it. Two things would silently part the
-- index from its content: VACUUM (which may renumber implicit rowids) and INSERT OR REPLACE
-- (whose implicit delete fires no trigger). Neither is used on this table.
CREATE TABLE verse (
  versionId TEXT NOT NULL REFERENCES version(id) ON DELETE CASCADE,
  bookId TEXT NOT NULL,
  chapter INTEGER NOT NULL,
  verse INTEGER NOT NULL,
  nativeChapter INTEGER NOT NULL,
  nativeVerse INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (versionId, bookId, chapter, verse)
);

-- External content: the index holds no text of its own, so the triggers must hand it exactly
-- the text it indexed when a row goes away.
CREATE VIRTUAL TABLE verse_fts USING fts5(text, content='verse', content_rowid='rowid', tokenize='unicode61 remove_diacritics 2');

CREATE TRIGGER __verse_fts_ai AFTER INSERT ON verse BEGIN
  INSERT INTO verse_fts(rowid, text) VALUES (new.rowid, new.text);
END;
CREATE TRIGGER __verse_fts_ad AFTER DELETE ON verse BEGIN
  INSERT INTO verse_fts(verse_fts, rowid, text) VALUES ('delete', old.rowid, old.text);
END;
CREATE TRIGGER __verse_fts_au AFTER UPDATE ON verse BEGIN
  INSERT INTO verse_fts(verse_fts, rowid, text) VALUES ('delete', old.rowid, old.text);
  INSERT INTO verse_fts(rowid, text) VALUES (new.rowid, new.text);
END;

CREATE TABLE highlight (
  id TEXT PRIMARY KEY NOT NULL,
  bookId TEXT NOT NULL,
  chapter INTEGER NOT NULL,
  verseStart INTEGER NOT NULL,
  chapterEnd INTEGER NOT NULL,
  verseEnd INTEGER NOT NULL,
  color TEXT NOT NULL,
  createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE INDEX highlight_ref ON highlight(bookId, chapter);

CREATE TABLE verse_note (
  id TEXT PRIMARY KEY NOT NULL,
  bookId TEXT NOT NULL,
  chapter INTEGER NOT NULL,
  verseStart INTEGER NOT NULL,
  chapterEnd INTEGER NOT NULL,
  verseEnd INTEGER NOT NULL,
  markdown TEXT NOT NULL,
  createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE INDEX verse_note_ref ON verse_note(bookId, chapter);

CREATE TABLE favorite (
  id TEXT PRIMARY KEY NOT NULL,
  bookId TEXT NOT NULL,
  chapter INTEGER NOT NULL,
  label TEXT,
  sortOrder INTEGER NOT NULL DEFAULT 0,
  createdAt DATETIME NOT NULL
);

CREATE TABLE ask_session (
  id TEXT PRIMARY KEY NOT NULL,
  claudeSessionId TEXT,
  title TEXT,
  createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);

CREATE TABLE ask_exchange (
  id TEXT PRIMARY KEY NOT NULL,
  sessionId TEXT NOT NULL REFERENCES ask_session(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  question TEXT NOT NULL,
  answerMarkdown TEXT NOT NULL DEFAULT '',
  contextJSON TEXT,
  createdAt DATETIME NOT NULL,
  status TEXT NOT NULL
);
CREATE INDEX ask_exchange_on_sessionId ON ask_exchange(sessionId);

CREATE TABLE study (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  question TEXT NOT NULL,
  answerMarkdown TEXT NOT NULL,
  userNotesMarkdown TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '[]',
  sourceSessionId TEXT,
  createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);

CREATE TABLE study_ref (
  studyId TEXT NOT NULL REFERENCES study(id) ON DELETE CASCADE,
  bookId TEXT NOT NULL,
  chapter INTEGER NOT NULL,
  verseStart INTEGER,
  verseEnd INTEGER
);
CREATE INDEX study_ref_on_studyId ON study_ref(studyId);
CREATE INDEX study_ref_chapter ON study_ref(bookId, chapter);

CREATE TABLE asset (
  id TEXT PRIMARY KEY NOT NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  sourceUrl TEXT,
  attribution TEXT,
  createdAt DATETIME NOT NULL
);

CREATE TABLE study_asset (
  studyId TEXT NOT NULL REFERENCES study(id) ON DELETE CASCADE,
  assetId TEXT NOT NULL REFERENCES asset(id) ON DELETE CASCADE,
  PRIMARY KEY (studyId, assetId)
);

-- The notes search: one row per note, study, favourite label (and story), found by kind and refId.
CREATE VIRTUAL TABLE notes_fts USING fts5(kind UNINDEXED, refId UNINDEXED, title, body, tokenize = 'unicode61 remove_diacritics 2');

CREATE TRIGGER verse_note_ai AFTER INSERT ON verse_note BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('note', new.id, '', new.markdown);
END;
CREATE TRIGGER verse_note_au AFTER UPDATE ON verse_note BEGIN
  UPDATE notes_fts SET body = new.markdown WHERE kind = 'note' AND refId = new.id;
END;
CREATE TRIGGER verse_note_ad AFTER DELETE ON verse_note BEGIN
  DELETE FROM notes_fts WHERE kind = 'note' AND refId = old.id;
END;

CREATE TRIGGER study_ai AFTER INSERT ON study BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('study', new.id, new.title,
    new.question || char(10) || new.answerMarkdown || char(10) || new.userNotesMarkdown || char(10) || new.tags);
END;
CREATE TRIGGER study_au AFTER UPDATE ON study BEGIN
  UPDATE notes_fts SET title = new.title,
    body = new.question || char(10) || new.answerMarkdown || char(10) || new.userNotesMarkdown || char(10) || new.tags
    WHERE kind = 'study' AND refId = new.id;
END;
CREATE TRIGGER study_ad AFTER DELETE ON study BEGIN
  DELETE FROM notes_fts WHERE kind = 'study' AND refId = old.id;
END;

CREATE TRIGGER favorite_ai AFTER INSERT ON favorite BEGIN
  INSERT INTO notes_fts(kind, refId, title, body) VALUES ('favorite', new.id, coalesce(new.label, ''), '');
END;
CREATE TRIGGER favorite_au AFTER UPDATE OF label ON favorite BEGIN
  UPDATE notes_fts SET title = coalesce(new.label, '') WHERE kind = 'favorite' AND refId = new.id;
END;
CREATE TRIGGER favorite_ad AFTER DELETE ON favorite BEGIN
  DELETE FROM notes_fts WHERE kind = 'favorite' AND refId = old.id;
END;

CREATE TABLE setting (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
