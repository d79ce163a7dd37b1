#!/usr/bin/env python3
"""Writes core/data/canon/books.json, the canon's books table.

Verse counts of the 66 Old and New Testament books come from kjv-verse-counts.txt (the highest
verse number of each chapter in the eBible.org edition eng-kjv); pass its path as the first
argument. The deuterocanonical counts below were taken from eng-kjv as well, except where
COUNT_SOURCE names eng-web (3MA, 4MA, PS2, DAG) or counts LJE as chapter 6 of Baruch.

Usage: tools/canon/gen_books.py PATH/kjv-verse-counts.txt [OUTPUT]
"""
import json
import sys
from pathlib import Path

# id, osis, name, shortName, testament — in canonical order (defaultOrder is the position).
BOOKS = [
    ("GEN", "Gen", "Genesis", "Gen", "OT"),
    ("EXO", "Exod", "Exodus", "Exod", "OT"),
    ("LEV", "Lev", "Leviticus", "Lev", "OT"),
    ("NUM", "Num", "Numbers", "Num", "OT"),
    ("DEU", "Deut", "Deuteronomy", "Deut", "OT"),
    ("JOS", "Josh", "Joshua", "Josh", "OT"),
    ("JDG", "Judg", "Judges", "Judg", "OT"),
    ("RUT", "Ruth", "Ruth", "Ruth", "OT"),
    ("1SA", "1Sam", "1 Samuel", "1 Sam", "OT"),
    ("2SA", "2Sam", "2 Samuel", "2 Sam", "OT"),
    ("1KI", "1Kgs", "1 Kings", "1 Kgs", "OT"),
    ("2KI", "2Kgs", "2 Kings", "2 Kgs", "OT"),
    ("1CH", "1Chr", "1 Chronicles", "1 Chr", "OT"),
    ("2CH", "2Chr", "2 Chronicles", "2 Chr", "OT"),
    ("EZR", "Ezra", "Ezra", "Ezra", "OT"),
    ("NEH", "Neh", "Nehemiah", "Neh", "OT"),
    ("EST", "Esth", "Esther", "Esth", "OT"),
    ("JOB", "Job", "Job", "Job", "OT"),
    ("PSA", "Ps", "Psalms", "Ps", "OT"),
    ("PRO", "Prov", "Proverbs", "Prov", "OT"),
    ("ECC", "Eccl", "Ecclesiastes", "Eccl", "OT"),
    ("SNG", "Song", "Song of Songs", "Song", "OT"),
    ("ISA", "Isa", "Isaiah", "Isa", "OT"),
    ("JER", "Jer", "Jeremiah", "Jer", "OT"),
    ("LAM", "Lam", "Lamentations", "Lam", "OT"),
    ("EZK", "Ezek", "Ezekiel", "Ezek", "OT"),
    ("DAN", "Dan", "Daniel", "Dan", "OT"),
    ("HOS", "Hos", "Hosea", "Hos", "OT"),
    ("JOL", "Joel", "Joel", "Joel", "OT"),
    ("AMO", "Amos", "Amos", "Amos", "OT"),
    ("OBA", "Obad", "Obadiah", "Obad", "OT"),
    ("JON", "Jonah", "Jonah", "Jonah", "OT"),
    ("MIC", "Mic", "Micah", "Mic", "OT"),
    ("NAM", "Nah", "Nahum", "Nah", "OT"),
    ("HAB", "Hab", "Habakkuk", "Hab", "OT"),
    ("ZEP", "Zeph", "Zephaniah", "Zeph", "OT"),
    ("HAG", "Hag", "Haggai", "Hag", "OT"),
    ("ZEC", "Zech", "Zechariah", "Zech", "OT"),
    ("MAL", "Mal", "Malachi", "Mal", "OT"),
    ("TOB", "Tob", "Tobit", "Tob", "DC"),
    ("JDT", "Jdt", "Judith", "Jdt", "DC"),
    ("ESG", "AddEsth", "Esther (Greek)", "Esth Gr", "DC"),
    ("WIS", "Wis", "Wisdom of Solomon", "Wis", "DC"),
    ("SIR", "Sir", "Sirach", "Sir", "DC"),
    ("BAR", "Bar", "Baruch", "Bar", "DC"),
    ("LJE", "EpJer", "Letter of Jeremiah", "Let Jer", "DC"),
    ("S3Y", "PrAzar", "Song of the Three Young Men", "Song Three", "DC"),
    ("SUS", "Sus", "Susanna", "Sus", "DC"),
    ("BEL", "Bel", "Bel and the Dragon", "Bel", "DC"),
    ("1MA", "1Macc", "1 Maccabees", "1 Macc", "DC"),
    ("2MA", "2Macc", "2 Maccabees", "2 Macc", "DC"),
    ("3MA", "3Macc", "3 Maccabees", "3 Macc", "DC"),
    ("4MA", "4Macc", "4 Maccabees", "4 Macc", "DC"),
    ("1ES", "1Esd", "1 Esdras", "1 Esd", "DC"),
    ("2ES", "2Esd", "2 Esdras", "2 Esd", "DC"),
    ("MAN", "PrMan", "Prayer of Manasseh", "Pr Man", "DC"),
    ("PS2", "AddPs", "Psalm 151", "Ps 151", "DC"),
    ("DAG", "DanGr", "Daniel (Greek)", "Dan Gr", "DC"),
    ("MAT", "Matt", "Matthew", "Matt", "NT"),
    ("MRK", "Mark", "Mark", "Mark", "NT"),
    ("LUK", "Luke", "Luke", "Luke", "NT"),
    ("JHN", "John", "John", "John", "NT"),
    ("ACT", "Acts", "Acts", "Acts", "NT"),
    ("ROM", "Rom", "Romans", "Rom", "NT"),
    ("1CO", "1Cor", "1 Corinthians", "1 Cor", "NT"),
    ("2CO", "2Cor", "2 Corinthians", "2 Cor", "NT"),
    ("GAL", "Gal", "Galatians", "Gal", "NT"),
    ("EPH", "Eph", "Ephesians", "Eph", "NT"),
    ("PHP", "Phil", "Philippians", "Phil", "NT"),
    ("COL", "Col", "Colossians", "Col", "NT"),
    ("1TH", "1Thess", "1 Thessalonians", "1 Thess", "NT"),
    ("2TH", "2Thess", "2 Thessalonians", "2 Thess", "NT"),
    ("1TI", "1Tim", "1 Timothy", "1 Tim", "NT"),
    ("2TI", "2Tim", "2 Timothy", "2 Tim", "NT"),
    ("TIT", "Titus", "Titus", "Titus", "NT"),
    ("PHM", "Phlm", "Philemon", "Phlm", "NT"),
    ("HEB", "Heb", "Hebrews", "Heb", "NT"),
    ("JAS", "Jas", "James", "Jas", "NT"),
    ("1PE", "1Pet", "1 Peter", "1 Pet", "NT"),
    ("2PE", "2Pet", "2 Peter", "2 Pet", "NT"),
    ("1JN", "1John", "1 John", "1 John", "NT"),
    ("2JN", "2John", "2 John", "2 John", "NT"),
    ("3JN", "3John", "3 John", "3 John", "NT"),
    ("JUD", "Jude", "Jude", "Jude", "NT"),
    ("REV", "Rev", "Revelation", "Rev", "NT"),
]

# Deuterocanonical books: verses per chapter, chapter 1 first. ESG holds only the Greek
# additions, so its chapters 1 to 9 have no verses of their own.
DC_COUNTS = {
    "TOB": "22 14 17 21 22 17 18 21 6 12 19 22 18 15",
    "JDT": "16 28 10 15 24 21 32 36 14 23 23 20 20 19 13 25",
    "ESG": "0 0 0 0 0 0 0 0 0 13 12 6 18 19 16 24",
    "WIS": "16 24 19 20 23 25 30 21 18 21 26 27 19 31 19 29 21 25 22",
    "SIR": "30 18 31 31 15 37 36 19 18 31 34 18 26 27 20 30 32 33 30 32 28 27 28 34 26 29 30 26 "
           "28 25 31 24 31 26 20 26 31 34 35 30 24 25 33 23 26 20 25 25 16 29 30",
    "BAR": "22 35 37 37 9 73",
    "LJE": "73",
    "S3Y": "68",
    "SUS": "64",
    "BEL": "42",
    "1MA": "64 70 60 61 68 63 50 32 73 89 74 53 53 49 41 24",
    "2MA": "36 32 40 50 27 31 42 36 29 38 38 45 26 46 39",
    "3MA": "29 33 30 21 51 41 23",
    "4MA": "35 24 21 26 38 35 25 29 32 21 27 20 27 20 32 25 24 24",
    "1ES": "58 30 24 63 73 34 15 96 55",
    "2ES": "40 48 36 52 56 59 70 63 47 59 46 51 58 48 63 78",
    "MAN": "15",
    "PS2": "7",
    "DAG": "21 49 97 37 31 28 28 27 27 21 45 13 64 42",
}

COUNT_SOURCE = {"3MA": "eng-web", "4MA": "eng-web", "PS2": "eng-web", "DAG": "eng-web",
                "LJE": "eng-kjv BAR 6"}

# Totals and single entries the canon must show; a mistyped count fails here, not at run time.
EXPECTED = {"OT": (929, 23145), "NT": (260, 7957), "DC": (223, 7046)}
SPOT_VALUES = [("PSA", 3, 8), ("PSA", 119, 176), ("PSA", 117, 2), ("NUM", 16, 50),
               ("DAN", 4, 37), ("JOL", 2, 32), ("MAL", 4, 6), ("REV", 12, 17), ("2CO", 13, 14),
               ("3JN", 1, 14)]
CHAPTERS = {"JOL": 3, "MAL": 4}


def read_kjv_counts(path):
    counts = {}
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        book, *numbers = line.split()
        if book in counts:
            sys.exit(f"{path}: {book} given twice")
        counts[book] = [int(n) for n in numbers]
    return counts


def check(books):
    totals = {}
    for book in books:
        chapters, verses = totals.get(book["testament"], (0, 0))
        totals[book["testament"]] = (chapters + book["chapters"],
                                     verses + sum(book["versesPerChapter"]))
    if totals != EXPECTED:
        sys.exit(f"totals {totals} differ from {EXPECTED}")
    by_id = {book["id"]: book for book in books}
    for book_id, chapter, verses in SPOT_VALUES:
        if by_id[book_id]["versesPerChapter"][chapter - 1] != verses:
            sys.exit(f"{book_id} {chapter} should have {verses} verses")
    for book_id, chapters in CHAPTERS.items():
        if by_id[book_id]["chapters"] != chapters:
            sys.exit(f"{book_id} should have {chapters} chapters")
    if max(max(b["versesPerChapter"]) for b in books) != 176:
        sys.exit("PSA 119 should be the largest entry")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = Path(__file__).resolve().parents[2]
    output = Path(sys.argv[2]) if len(sys.argv) == 3 else root / "core/data/canon/books.json"
    kjv = read_kjv_counts(sys.argv[1])
    books = []
    for order, (book_id, osis, name, short_name, testament) in enumerate(BOOKS, start=1):
        if testament == "DC":
            verses = [int(n) for n in DC_COUNTS[book_id].split()]
        else:
            verses = kjv.pop(book_id)
        books.append({
            "id": book_id, "osis": osis, "name": name, "shortName": short_name,
            "testament": testament, "defaultOrder": order, "chapters": len(verses),
            "versesPerChapter": verses, "countSource": COUNT_SOURCE.get(book_id, "eng-kjv"),
        })
    if kjv:
        sys.exit(f"books not in the canon: {sorted(kjv)}")
    check(books)
    lines = ",\n".join("    " + json.dumps(book, ensure_ascii=False) for book in books)
    output.write_text('{\n  "books": [\n' + lines + "\n  ]\n}\n", encoding="utf-8")


if __name__ == "__main__":
    main()
