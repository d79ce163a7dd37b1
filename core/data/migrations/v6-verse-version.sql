-- Each version's first and last verse rowid, found in two steps instead of reading every verse of
-- it: a search of some versions hands the verse index that rowid range, so that it walks only
-- their matches and not those of every Bible installed. A version's verses are written in one
-- statement and so lie together.
CREATE INDEX verse_on_versionId ON verse(versionId);
