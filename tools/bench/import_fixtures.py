#!/usr/bin/env python3
"""Runs `corvanel-bench import` on every test EPUB that `write-fixtures` writes: each good file
must import and print its JSON line, each bad one must fail with an error text. Writes the
outcome as JUnit XML (one test case per file) for the test summary."""
import argparse
import json
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape, quoteattr

KEYS = ["versionId", "books", "chapters", "verses", "verseLevel", "layout", "seconds"]


def bench(cmd, *args):
    return subprocess.run([cmd, *args], capture_output=True, text=True, timeout=300)


def check_good(cmd, data, epub):
    run = bench(cmd, "import", "--data", str(data), str(epub))
    if run.returncode != 0:
        return f"exit {run.returncode}: {run.stdout}{run.stderr}"
    line = json.loads(run.stdout.strip().splitlines()[-1])
    if list(line) != KEYS:
        return f"keys {list(line)}"
    # Each good file is named after the layout the importer must detect in it; a hyphen and a
    # word tell two files of one layout apart ("standardebooks-kjv").
    layout = epub.stem.split("-")[0]
    if line["layout"] != layout:
        return f"layout {line['layout']}, expected {layout}"
    if line["books"] < 1:
        return f"no books: {line}"
    return None


def check_odd(cmd, data, epub):
    """A Bible of unusual structure still imports."""
    run = bench(cmd, "import", "--data", str(data), str(epub))
    if run.returncode != 0:
        return f"exit {run.returncode}: {run.stdout}{run.stderr}"
    return None


def check_bad(cmd, data, epub):
    run = bench(cmd, "import", "--data", str(data), str(epub))
    if run.returncode == 0:
        return f"imported: {run.stdout}"
    if not (run.stdout + run.stderr).strip():
        return "failed without an error text"
    return None


def check_usage(cmd, data, threads):
    """A bad --threads value is a usage error (exit 2 with a text), never a crash or an import."""
    args = ["import", "--data", str(data), *threads]
    run = bench(cmd, *args)
    if run.returncode != 2:
        return f"exit {run.returncode}: {run.stdout}{run.stderr}"
    if run.stdout.strip() or "--threads" not in run.stderr:
        return f"unexpected output: {run.stdout}{run.stderr}"
    return None


def check_two_processes(cmd, data, epubs):
    """Two programs importing into one data folder at the same moment both succeed."""
    halves = [epubs[0::2], epubs[1::2]]
    runs = [subprocess.Popen([cmd, "import", "--data", str(data), *map(str, half)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for half in halves]
    outputs = [run.communicate(timeout=300) for run in runs]
    for run, (out, err) in zip(runs, outputs):
        if run.returncode != 0:
            return f"exit {run.returncode}: {out}{err}"
    return None


def check_waits_for_writer(cmd, data, epubs):
    """An import started while another program holds a write transaction for a second waits
    for it (the busy timeout is five) and then succeeds."""
    first = bench(cmd, "import", "--data", str(data), str(epubs[0]))
    if first.returncode != 0:
        return f"setup import: {first.stdout}{first.stderr}"
    other = sqlite3.connect(data / "library.sqlite", isolation_level=None)
    try:
        other.execute("BEGIN IMMEDIATE")
        other.execute("INSERT INTO setting(key, value) VALUES ('other.program', 'true')")
        run = subprocess.Popen([cmd, "import", "--data", str(data), str(epubs[1])],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(1)
        other.execute("COMMIT")
        out, err = run.communicate(timeout=300)
    finally:
        other.close()
    if run.returncode != 0:
        return f"exit {run.returncode}: {out}{err}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--junit", required=True)
    options = parser.parse_args()

    cases = []
    with tempfile.TemporaryDirectory(prefix="corvanel-fixtures-") as tmp:
        root = Path(tmp)
        written = bench(options.bench, "write-fixtures", str(root / "files"))
        if written.returncode != 0:
            print(written.stderr, file=sys.stderr)
            return 1
        for kind, check in (("good", check_good), ("odd", check_odd), ("bad", check_bad)):
            for epub in sorted((root / "files" / kind).glob("*.epub")):
                failure = check(options.bench, root / "data", epub)
                cases.append((f"{kind}/{epub.name}", failure))
        good = next(iter(sorted((root / "files" / "good").glob("*.epub"))), None)
        # The last one leaves --threads without its value at the end of the line.
        for threads in (["abc"], ["-3"], ["0"], ["4x"], []):
            args = ([str(good)] if good else []) + ["--threads", *threads]
            cases.append((f"usage/--threads {' '.join(threads)}",
                          check_usage(options.bench, root / "usage-data", args)))

        goods = sorted((root / "files" / "good").glob("*.epub"))
        if len(goods) >= 2:
            cases.append(("concurrent/two processes into one folder",
                          check_two_processes(options.bench, root / "shared-data", goods)))
            cases.append(("concurrent/import waits for another writer",
                          check_waits_for_writer(options.bench, root / "held-data", goods)))

    failures = [c for c in cases if c[1]]
    # This test may run before any other has made the results folder.
    Path(options.junit).parent.mkdir(parents=True, exist_ok=True)
    with open(options.junit, "w", encoding="utf-8") as out:
        out.write(f'<testsuite name="bench_import_fixtures" tests="{len(cases)}" '
                  f'failures="{len(failures)}">\n')
        for name, failure in cases:
            out.write(f"  <testcase classname=\"bench_import\" name={quoteattr(name)}>")
            if failure:
                out.write(f"<failure message={quoteattr(failure[:200])}>{escape(failure)}</failure>")
            out.write("</testcase>\n")
        out.write("</testsuite>\n")
    for name, failure in cases:
        print(("FAIL " if failure else "ok   ") + name + (f": {failure}" if failure else ""))
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
