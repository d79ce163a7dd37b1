// Two main windows on one library, as File ▸ New Window opens them: what one window stores, the
// other shows, and its next key adds to that instead of writing its own older text over it.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, startProgram, until } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";
import { selectVerses } from "./reader-page.mjs";

const NEW_WINDOW = 40001;  // File ▸ New Window
const GO_TO_BOX = 1201, NOTE_EDITOR = 1404;  // control ids of a main window

const missing = missingPrerequisite() ?? missingBench();
if (missing) {
  test("the two-window end-to-end tests can run", () => assert.fail(missing));
} else {
  describe("two windows of corvanel.exe on one library", journey);
}

function journey() {
  let dataDir, program, first, second;

  const notes = () => program.rows("SELECT markdown FROM verse_note WHERE bookId = 'JHN'");
  // John 3 typed into the window's Go to box, and drawn by its page: a new window draws the
  // position it starts on first, and a selection made before the second drawing would go with it.
  const drawing = (reader, from = 0) => (e) => program.journal.indexOf(e) >= from &&
    e.view === reader.view.id && e.kind === "script" && e.done &&
    e.source.startsWith("window.reader.renderChapter(");
  async function openJohn3(reader) {
    await program.waitFor("the window's first drawing", drawing(reader));
    const from = program.journal.length;
    reader.typeInto(GO_TO_BOX, "Jn 3:16", { enter: true });
    await program.waitFor("John 3 drawn", (e) => drawing(reader, from)(e) && e.source.includes('"bookId":"JHN"'));
    await until("John 3 shown", () =>
      reader.run(`!!document.querySelector('#content span.v[data-ref="JHN.3.16"]')`));
  }
  // The note of John 3:16 opened in the window's panel, as the selection toolbar opens it.
  async function openNote(reader) {
    await selectVerses(reader, "JHN.3.16", "JHN.3.16");
    await reader.click("#selbar [data-act=note]");
    await new Promise((r) => setTimeout(r, 500));
  }

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-windows-"));
    importFixtureBible(dataDir);
    program = await startProgram({ dataDir });
    first = await program.page("reader.html");
  });
  after(async () => {
    await program?.close();
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  test("a note saved in one window is what the other window's next key adds to", async () => {
    await openJohn3(first);
    await openNote(first);
    first.typeInto(NOTE_EDITOR, "Loved.");
    await until("the first window's note stored", () => notes().length === 1 && notes()[0][0] === "Loved.");

    first.command(NEW_WINDOW);
    second = await program.page("reader.html", { besides: [first] });
    await openJohn3(second);
    await openNote(second);
    second.typeInto(NOTE_EDITOR, "[2]");
    await until("the second window's words stored", () => notes()[0]?.[0].includes("[2]"));

    first.typeInto(NOTE_EDITOR, "[1]");
    await until("the first window's next words stored", () => notes()[0]?.[0].includes("[1]"));
    const [[stored]] = notes();
    assert.ok(stored.includes("[2]") && stored.includes("Loved."), `the second window's words kept: ${stored}`);
    assert.equal(notes().length, 1);
  });
}
