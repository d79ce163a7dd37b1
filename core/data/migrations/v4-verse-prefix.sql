-- The verse index gains prefix indexes for words' first one, two and three letters. Without them
-- a short prefix query ("t"*) walks every term beginning with it and merges their lists, for the
-- count and again for the page: 25-35 ms a Bible for one letter, and sixteen letters typed
-- together took 150 ms. FTS5 takes the option only when the table is created, so the table is
-- made again with the same content, column and tokenizer, and rebuilt from `verse` (about a
-- second a Bible). The triggers on `verse` name the table, not its declaration, and keep working.

DROP TABLE verse_fts;
CREATE VIRTUAL TABLE verse_fts USING fts5(text, content='verse', content_rowid='rowid', tokenize='unicode61 remove_diacritics 2', prefix='1 2 3');
INSERT INTO verse_fts(verse_fts) VALUES ('rebuild');
