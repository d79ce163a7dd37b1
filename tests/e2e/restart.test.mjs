// What the reader keeps across a restart, end to end: a passage read and two verses highlighted
// through the page's selection toolbar are there again when corvanel.exe starts anew on the same
// library.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, startProgram, until } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";
import { selectVerses } from "./reader-page.mjs";

const missing = missingPrerequisite() ?? missingBench();
if (missing) {
  test("the restart end-to-end tests can run", () => assert.fail(missing));
} else {
  describe("corvanel.exe started again on the same library", journey);
}

function journey() {
  let dataDir, program, reader;

  const renderedChapter = (from = 0) => program.waitFor("a chapter rendered", (e) =>
    program.journal.indexOf(e) >= from && e.kind === "script" && e.done &&
    e.source.startsWith("window.reader.renderChapter("));
  const heading = () => reader.run(`document.querySelector(".chapter-head h1")?.textContent`);
  const highlighted = () => reader.run(`[...document.querySelectorAll("#content span.v.hl-green")]
    .map((el) => el.getAttribute("data-ref")).filter((r, i, all) => all.indexOf(r) === i)`);

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-restart-"));
    importFixtureBible(dataDir);
    program = await startProgram({ dataDir });
    reader = await program.page("reader.html");
    await renderedChapter();
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test("a passage read and two verses highlighted from the page are there after a restart", async () => {
    let from = program.journal.length;
    await reader.run(`window.webkit.messageHandlers.reader.postMessage({ type: "openPassage", ref: "PSA.23" })`);
    await renderedChapter(from);
    assert.equal(await heading(), "Psalms 23");

    // Select verses 1 and 2 as a drag would, then choose green on the toolbar that opens.
    await selectVerses(reader, "PSA.23.1", "PSA.23.2");
    from = program.journal.length;
    await reader.click("#selbar .swatch.hl-green");
    await program.waitFor("the annotations sent back", (e) => program.journal.indexOf(e) >= from &&
      e.kind === "script" && e.done && e.source.startsWith("window.reader.applyAnnotations("));
    assert.deepEqual(program.rows("SELECT bookId, chapter, verseStart, chapterEnd, verseEnd, color FROM highlight"),
                     [["PSA", 23, 1, 23, 2, "green"]]);
    assert.deepEqual(await highlighted(), ["PSA.23.1", "PSA.23.2"]);
    // The reading position is kept once the page has settled.
    await until("the stored position", () => {
      const rows = program.rows("SELECT value FROM setting WHERE key = 'reader.position'");
      const at = rows.length ? JSON.parse(rows[0][0]) : null;
      return at?.bookId === "PSA" && at?.chapter === 23;
    });

    await program.close();
    program = await startProgram({ dataDir });
    reader = await program.page("reader.html");
    await renderedChapter();
    assert.equal(await heading(), "Psalms 23");
    await until("the highlight shown again", async () =>
      JSON.stringify(await highlighted()) === JSON.stringify(["PSA.23.1", "PSA.23.2"]));
  });
}
