#!/usr/bin/env python3
"""Feeds mutated EPUBs and HTML documents to a corvanel-bench built with sanitizers.

usage: fuzz_import.py BENCH FIXTURES OUT [--seconds N] [--seed N] [--jobs N] [--html-share F]
FIXTURES is a folder searched for EPUBs, such as one written by `corvanel-bench write-fixtures`
(its bad/ files are left out). Each input that makes the bench crash, hang (30 s), print a
sanitizer report, log an "Unexpected error" or fail with a raw database error, or whose failed
import changed the library it was imported into, is kept in OUT with the bench's output beside it.

Imports go into a library that already holds one Bible, so that a failed import can be checked
to have left it as it was: the same versions and rows and the same files in its epubs folder.
"""
import argparse
import hashlib
import io
import multiprocessing
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import time
import zipfile

TOKENS = [b"<template>", b"</template>", b"<table>", b"<tr>", b"<td>", b"</table>", b"<b>",
          b"</b>", b"</x>", b"<svg>", b"<math>", b"<mi>", b"<foreignObject>", b"<select>",
          b"<option>", b"<!--", b"-->", b"<![CDATA[", b"&#x110000;", b"&amp", b"<p>", b"</p>",
          b"<li>", b"<div>", b"</div>", b"<a>", b"<nobr>", b"<frameset>", b"<body>", b"\x00",
          b"\xff\xfe", b"<itemref idref=\"x\"/>", b"<span class=\"verse\" id=\"GEN1_1\">1</span>",
          b"<div class=\"chapterlabel\" id=\"GEN2_0\">2</div>", b"<h2>Chapter 9</h2>", b"1:1 ",
          b"#", b"../", b"%2e%2e/", b"<navPoint>", b"<a href=\"GEN.xhtml#x\">",
          b"<h2>Chapter 2</h2>", b"<span class=\"verse-num\">1</span>", b"2:1 ", b"99999999:1 ",
          b"<h2>Chapter 0</h2>", b"<h2>Chapter 9999999999999999999</h2>", b"'; DROP TABLE verse; --",
          b"<li><a href=\"book-gen.xhtml\">Genesis</a></li>", b"1-9999999 ", b"\xc2\xb6"]

# SQLite is pinned third-party code, not what is fuzzed here; its b-tree balancing trips UBSan's
# object-size check on any large import.
UBSAN_SUPPRESSIONS = "object-size:sqlite3.c\nalignment:sqlite3.c\npointer-overflow:sqlite3.c\n"

TIMEOUT = 30
# The bench's exit codes of an import that failed cleanly (1) or was called wrongly (2).
CLEAN_EXITS = (0, 1, 2)


def mutate(data: bytes, rng: random.Random) -> bytes:
    b = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        if not b:
            b += rng.choice(TOKENS)
            continue
        at = rng.randrange(len(b))
        kind = rng.randrange(6)
        if kind == 0:
            b[at] = rng.randrange(256)
        elif kind == 1:
            b[at:at] = rng.choice(TOKENS) * rng.choice([1, 1, 2, 50, 3000])
        elif kind == 2:
            del b[at:at + rng.randint(1, 200)]
        elif kind == 3:
            piece = bytes(b[at:at + rng.randint(1, 400)])
            b[at:at] = piece * rng.choice([2, 10, 500])
        elif kind == 4:
            other = rng.randrange(len(b))
            b[at:at] = b[other:other + rng.randint(1, 100)]
        else:
            b[at:at + 1] = b""
    return bytes(b)


def mutated_epub(path: str, rng: random.Random) -> bytes:
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i.filename)) for i in z.infolist()]
    texts = [k for k, (i, _) in enumerate(entries)
             if i.filename.endswith((".xhtml", ".html", ".opf", ".ncx", ".xml"))]
    for k in rng.sample(texts, min(len(texts), rng.randint(1, 3))):
        entries[k] = (entries[k][0], mutate(entries[k][1], rng))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for info, data in entries:
            z.writestr(info, data)
    raw = out.getvalue()
    return mutate(raw, rng) if rng.random() < 0.1 else raw


def run(command, timeout=TIMEOUT, suppressions=""):
    env = dict(os.environ, CORVANEL_LOG_STDERR="1",
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1",
               UBSAN_OPTIONS=f"print_stacktrace=1:suppressions={suppressions}")
    started = time.time()
    try:
        p = subprocess.run(command, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return "timeout", b"timeout", None, time.time() - started
    text = p.stdout + p.stderr
    if p.returncode not in CLEAN_EXITS:
        kind = "crash"
    elif b"Sanitizer" in text or b"runtime error" in text:
        kind = "sanitizer"
    elif b"Unexpected error" in text:
        kind = "unexpected-error"
    elif b"Database error" in text:
        # Bad input is refused in the program's own words, never with SQLite's.
        kind = "database-error"
    else:
        kind = None
    return kind, text, p.returncode, time.time() - started


def library_state(data):
    """The library as a failed import must leave it: rows per table, versions, epubs folder."""
    state = {}
    db = sqlite3.connect(f"file:{os.path.join(data, 'library.sqlite')}?mode=ro", uri=True)
    try:
        for table in ("version", "version_book", "chapter", "verse"):
            state[table] = db.execute(f"SELECT count(*) FROM {table}").fetchone()[0]
        state["versions"] = db.execute(
            "SELECT group_concat(id || ':' || coalesce(contentHash, ''), ',') FROM "
            "(SELECT id, contentHash FROM version ORDER BY id)").fetchone()[0]
    finally:
        db.close()
    epubs = os.path.join(data, "epubs")
    files = {}
    for name in sorted(os.listdir(epubs)) if os.path.isdir(epubs) else []:
        with open(os.path.join(epubs, name), "rb") as f:
            files[name] = hashlib.sha256(f.read()).hexdigest()
    state["epubs"] = files
    return state


def worker(a, seed, epubs, deadline, results):
    counts = {"runs": 0, "imports": 0, "imported": 0, "html": 0, "findings": 0, "slow": 0}
    try:
        fuzz(a, seed, epubs, deadline, counts)
    finally:
        results.put(counts)


def fuzz(a, seed, epubs, deadline, counts):
    rng = random.Random(seed)
    case = os.path.join(a.out, f"case-{seed}")
    template = os.path.join(a.out, f"library-{seed}")
    data = os.path.join(a.out, f"data-{seed}")
    # The library every import starts from: one Bible imported, then left alone.
    shutil.rmtree(template, ignore_errors=True)
    first = next((p for p in epubs if os.path.basename(p) == "generic.epub"), epubs[0])
    kind, text, code, _ = run([a.bench, "import", "--data", template, first], timeout=300,
                              suppressions=a.suppressions)
    if code != 0:
        kind = kind or "import failed"
    if kind:
        print(f"worker {seed}: could not set up its library: {text[-2000:]!r}", flush=True)
        return
    baseline = library_state(template)
    fresh = False
    while time.time() < deadline:
        source = rng.choice(epubs)
        if rng.random() >= a.html_share:
            data_bytes = mutated_epub(source, rng)
            path = case + ".epub"
            if not fresh:
                shutil.rmtree(data, ignore_errors=True)
                shutil.copytree(template, data)
                fresh = True
            command = [a.bench, "import", "--threads", "2", "--data", data, path]
            counts["imports"] += 1
        else:
            with zipfile.ZipFile(source) as z:
                names = [n for n in z.namelist() if n.endswith((".xhtml", ".html"))]
                doc = z.read(rng.choice(names)) if names else b""
            data_bytes = mutate(doc, rng)
            path = case + ".html"
            command = [a.bench, "html-parse", path]
            counts["html"] += 1
        with open(path, "wb") as f:
            f.write(data_bytes)
        kind, text, code, seconds = run(command, suppressions=a.suppressions)
        counts["runs"] += 1
        if command[1] == "import":
            if code == 0:
                counts["imported"] += 1
                fresh = False
            elif kind is None and code == 1:
                try:
                    after = library_state(data)
                except sqlite3.Error as e:
                    after = {"error": str(e)}
                if after != baseline:
                    kind = "library-changed"
                    text += f"\nbefore: {baseline}\nafter: {after}\n".encode()
                    fresh = False
        if kind is None and seconds > a.slow:
            counts["slow"] += 1
            kind = "slow"
            text += f"\n{seconds:.1f} s\n".encode()
        if kind:
            counts["findings"] += 1
            keep = os.path.join(a.out, f"{kind}-{seed}-{counts['runs']}{os.path.splitext(path)[1]}")
            os.replace(path, keep)
            with open(keep + ".txt", "wb") as f:
                f.write(text[-20000:])
            print(f"finding ({kind}): {keep}", flush=True)
    shutil.rmtree(data, ignore_errors=True)
    shutil.rmtree(template, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench")
    ap.add_argument("fixtures")
    ap.add_argument("out")
    ap.add_argument("--seconds", type=float, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=1, help="workers, each with its own seed")
    ap.add_argument("--html-share", type=float, default=0.5,
                    help="share of runs that parse one mutated document instead of importing")
    ap.add_argument("--slow", type=float, default=10.0,
                    help="seconds past which a clean run is kept as a finding")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    a.suppressions = os.path.abspath(os.path.join(a.out, "ubsan-suppressions.txt"))
    with open(a.suppressions, "w") as f:
        f.write(UBSAN_SUPPRESSIONS)
    epubs = sorted(os.path.join(d, f) for d, _, fs in os.walk(a.fixtures) for f in fs
                   if f.endswith(".epub") and os.path.basename(d) != "bad")
    # The fixtures of broken files include some that are no ZIP at all: nothing to mutate there.
    epubs = [p for p in epubs if zipfile.is_zipfile(p)]
    if not epubs:
        print("no EPUB fixtures found", file=sys.stderr)
        return 2
    deadline = time.time() + a.seconds
    results = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=worker,
                                       args=(a, a.seed + k, epubs, deadline, results))
               for k in range(a.jobs)]
    for w in workers:
        w.start()
    totals = {}
    for _ in workers:
        for key, value in results.get().items():
            totals[key] = totals.get(key, 0) + value
    for w in workers:
        w.join()
    print(", ".join(f"{value} {key}" for key, value in totals.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
