-- The verse index is made again with two changes, and rebuilt from `verse` once.
--
-- Its tokenizer spells the ligatures æ and œ out (fold_ligatures, registered on every
-- connection), so "Caesar" finds the verses that write "Cæsar" and the other way round; the
-- stored text, and so what the reader and the snippets show, is unchanged.
--
-- Prefix indexes for words' first one and two letters only. Without them "t"* merges the lists of
-- every word beginning with "t" on each statement of a search (about 20 ms a Bible) and "th"*
-- about 15 ms; three-letter prefixes expand to few enough words that merging them costs a few
-- milliseconds, while their index made a Bible's import slower by a third and its index larger by
-- about 2 MB.
DROP TABLE verse_fts;
CREATE VIRTUAL TABLE verse_fts USING fts5(text, content='verse', content_rowid='rowid', tokenize='fold_ligatures unicode61 remove_diacritics 2', prefix='1 2');
INSERT INTO verse_fts(verse_fts) VALUES ('rebuild');
