-- The verse index is made again with a tokenizer that spells the ligatures æ and œ out
-- (fold_ligatures around unicode61, registered on every connection), so "Caesar" finds the verses
-- that write "Cæsar" and the other way round; the stored text, and so what the reader and the
-- snippets show, is unchanged. Rebuilt from `verse` once, when a library is next opened.
--
-- The prefix tables stay for one, two and three letters. Without them "t"* merges the lists of
-- every word beginning with "t" on each statement of a search, about 25 ms a Bible, and "th"*
-- about 12 ms; without the third, "the"* and "and"* merge their words twice per search and miss
-- the 20 ms a search may take. They cost a Bible's import about 0.4 s and its index about 6 MB.
DROP TABLE verse_fts;
CREATE VIRTUAL TABLE verse_fts USING fts5(text, content='verse', content_rowid='rowid', tokenize='fold_ligatures unicode61 remove_diacritics 2', prefix='1 2 3');
INSERT INTO verse_fts(verse_fts) VALUES ('rebuild');
