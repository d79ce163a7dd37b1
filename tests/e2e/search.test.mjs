// The search view end to end: corvanel.exe under Wine with the stand-in runtime, on a library
// holding the fixture Bible. A search typed in the Search view finds a verse, and a click on the
// result opens it in the reader page.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, startProgram } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");
const VIEW_SWITCH = 900, SEARCH_QUERY = 1601, SEARCH_RESULTS = 1606;  // control ids

const missing = missingPrerequisite() ?? missingBench();
if (missing) {
  test("the search end-to-end test can run", () => assert.fail(missing));
} else {
  describe("searching in corvanel.exe with the stand-in runtime", journey);
}

function journey() {
  let dataDir, program, reader;

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-search-"));
    mkdirSync(shots, { recursive: true });
    importFixtureBible(dataDir);
    program = await startProgram({ dataDir });
    reader = await program.page("reader.html");
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test("a phrase typed in the Search view finds its verse, and a click opens it in the reader", async () => {
    await program.waitFor("the first chapter rendered", (e) =>
      e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done);
    // The view switch's third segment: Search.
    reader.clickControl(VIEW_SWITCH, { fx: 5 / 6 });
    reader.typeInto(SEARCH_QUERY, "\"JHN 3 16\"");
    // The search runs 150 ms after the last key; the list fills then.
    await new Promise((r) => setTimeout(r, 1500));
    await program.shotWindow(path.join(shots, "search-results.png"));
    const from = program.journal.length;
    reader.clickControl(SEARCH_RESULTS, { row: 0 });
    const render = await program.waitFor("the verse opened", (e) => program.journal.indexOf(e) >= from &&
      e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done);
    const payload = JSON.parse(render.source.slice("window.reader.renderChapter(".length, -1));
    assert.deepEqual([payload.bookId, payload.chapter, payload.scrollTo, payload.flash],
                     ["JHN", 3, "JHN.3.16", true]);
    assert.equal(await reader.run(`document.querySelector(".chapter-head h1")?.textContent`), "John 3");
  });

  test("the journey logged no error", () => {
    assert.deepEqual(program.log().split("\n").filter((l) => l.includes("[ERROR]")), []);
  });
}
