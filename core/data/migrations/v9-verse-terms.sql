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
