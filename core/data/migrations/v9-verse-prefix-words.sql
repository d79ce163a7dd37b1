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
