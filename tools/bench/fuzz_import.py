#!/usr/bin/env python3
"""Feeds mutated EPUBs and HTML documents to a corvanel-bench built with sanitizers.

usage: fuzz_import.py BENCH FIXTURES OUT [--seconds N] [--seed N]
FIXTURES is a folder written by `corvanel-bench write-fixtures`. Each input that makes the bench
crash, hang (30 s) or print a sanitizer report is kept in OUT with the bench's output beside it.
"""
import argparse
import io
import os
import random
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
          b"#", b"../", b"%2e%2e/", b"<navPoint>", b"<a href=\"GEN.xhtml#x\">"]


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


def run(command, timeout=30):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1")
    try:
        p = subprocess.run(command, capture_output=True, timeout=timeout, env=env)
        text = p.stdout + p.stderr
        bad = p.returncode < 0 or p.returncode > 2 or b"Sanitizer" in text or b"runtime error" in text
        return bad, text
    except subprocess.TimeoutExpired:
        return True, b"timeout"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench")
    ap.add_argument("fixtures")
    ap.add_argument("out")
    ap.add_argument("--seconds", type=float, default=300)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(a.out, exist_ok=True)
    epubs = [os.path.join(d, f) for d, _, fs in os.walk(a.fixtures) for f in fs if f.endswith(".epub")]
    # The fixtures of broken files include some that are no ZIP at all: nothing to mutate there.
    epubs = [p for p in epubs if zipfile.is_zipfile(p)]
    end = time.time() + a.seconds
    runs = findings = 0
    while time.time() < end:
        source = rng.choice(epubs)
        case = os.path.join(a.out, f"case-{a.seed}")
        if rng.random() < 0.5:
            data = mutated_epub(source, rng)
            path = case + ".epub"
            command = [a.bench, "import", "--threads", "2", path]
        else:
            with zipfile.ZipFile(source) as z:
                names = [n for n in z.namelist() if n.endswith((".xhtml", ".html"))]
                doc = z.read(rng.choice(names)) if names else b""
            data = mutate(doc, rng)
            path = case + ".html"
            command = [a.bench, "html-parse", path]
        with open(path, "wb") as f:
            f.write(data)
        bad, text = run(command)
        runs += 1
        if bad:
            findings += 1
            keep = os.path.join(a.out, f"finding-{a.seed}-{runs}{os.path.splitext(path)[1]}")
            os.replace(path, keep)
            with open(keep + ".txt", "wb") as f:
                f.write(text[-20000:])
            print(f"finding: {keep}", flush=True)
    print(f"{runs} runs, {findings} findings")


if __name__ == "__main__":
    sys.exit(main())
