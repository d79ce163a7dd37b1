-- Two things a search of one Bible needs so that it costs about what it costs alone, however many
-- other Bibles are installed.
--
-- The verse index gains prefix tables for words' first four and five letters. Without them a
-- prefix of four letters or more ("lord"*; the search view makes every typed word a prefix)
-- merges the whole lists of its words, every version's, before the rowid range of the version
-- searched applies, on each statement of a search: with twenty Bibles installed "that" took twice
-- and "shall" 1.8 times as long as with the one searched alone, and "lord god" 1.7 times; with the
-- tables 1.0 to 1.3 times. Longer words are rarer, and stay within 1.3 times without tables of
-- their own, which would cost 1.2 MB a Bible for six letters and 3 MB for up to eight. The two
-- cost a Bible's import about half a second more and its index about 3.5 MB. Rebuilt from `verse`
-- once, when a library is next opened (about a second a Bible). The triggers on `verse` name the
-- table, not its declaration, and keep working.
DROP TABLE verse_fts;
CREATE VIRTUAL TABLE verse_fts USING fts5(text, content='verse', content_rowid='rowid', tokenize='fold_ligatures unicode61 remove_diacritics 2', prefix='1 2 3 4 5');
INSERT INTO verse_fts(verse_fts) VALUES ('rebuild');

-- The verse index ranks a search of several words by how many verses of every installed version
-- hold each word, and counting them walked every version's matches: "the lord" in the Bible
-- being read took 3x as long with 20 Bibles installed as with that one alone. The counts are kept
-- here per version, written when its verses are (verse_terms.cpp): for each word the verses
-- holding it, and for each of a word's first characters the verses holding a word that begins
-- with them. A search uses them only while every version's counts are current: any change to a
-- version's verses drops it from verse_term_version until they are counted again.
CREATE TABLE verse_term (
  versionId TEXT NOT NULL REFERENCES version(id) ON DELETE CASCADE,
  term TEXT NOT NULL,
  verses INTEGER NOT NULL,
  startingVerses INTEGER NOT NULL,
  PRIMARY KEY (versionId, term)
) WITHOUT ROWID;

CREATE TABLE verse_term_version (
  versionId TEXT PRIMARY KEY NOT NULL REFERENCES version(id) ON DELETE CASCADE
) WITHOUT ROWID;

CREATE TRIGGER verse_term_ai AFTER INSERT ON verse BEGIN
  DELETE FROM verse_term_version WHERE versionId = new.versionId;
END;
CREATE TRIGGER verse_term_ad AFTER DELETE ON verse BEGIN
  DELETE FROM verse_term_version WHERE versionId = old.versionId;
END;
CREATE TRIGGER verse_term_au AFTER UPDATE ON verse BEGIN
  DELETE FROM verse_term_version WHERE versionId = old.versionId;
  DELETE FROM verse_term_version WHERE versionId = new.versionId;
END;
