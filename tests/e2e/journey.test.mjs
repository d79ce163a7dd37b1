// The whole program as a user meets it, in one journey on a fresh data folder: Corvanel under
// Wine with the stand-in runtime, its message boxes and file dialogs answered from a file
// (corvanel_journey.exe). Each step checks what the user would see: the page's text, the stored
// rows, the files written.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { JOURNEY_PROGRAM, missingPrerequisite, startProgram, windowsPath } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");
const cmd = { BACK_UP: 40005, RESTORE: 40006, EXPORT: 40007, NEXT_CHAPTER: 40406 };

const missing = missingPrerequisite() ?? missingBench() ??
  (existsSync(JOURNEY_PROGRAM) ? null : `${JOURNEY_PROGRAM} is not built (cmake --build --preset win)`);
if (missing) {
  test("the journey can run", () => assert.fail(missing));
} else {
  describe("the whole program, one user's journey", journey);
}

async function until(what, check, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function journey() {
  let work, dataDir, answersFile, program, reader;

  // What the program's boxes and file dialogs answer next; every request they saw, in order.
  const answer = (answers) => writeFileSync(answersFile, JSON.stringify(answers));
  const asked = () => existsSync(`${answersFile}.log`)
    ? readFileSync(`${answersFile}.log`, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l))
    : [];
  const boxes = () => asked().filter((r) => r.kind === "box").map((r) => r.text);

  const rendered = (from = 0) => program.waitFor("a chapter rendered", (e) =>
    program.journal.indexOf(e) >= from && e.kind === "script" && e.done &&
    e.source.startsWith("window.reader.renderChapter("));
  const heading = () => reader.run(`document.querySelector(".chapter-head h1")?.textContent`);
  const start = async () => {
    program = await startProgram({ dataDir, program: JOURNEY_PROGRAM,
                                   env: { CORVANEL_JOURNEY_ANSWERS: windowsPath(answersFile) } });
    reader = await program.page("reader.html");
    await rendered();
  };

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), "corvanel-journey-"));
    dataDir = path.join(work, "data");
    mkdirSync(dataDir);
    mkdirSync(shots, { recursive: true });
    answersFile = path.join(work, "answers.json");
    answer({});
    importFixtureBible(dataDir);
    await start();
  });
  after(async () => {
    await program?.close();
    rmSync(work, { recursive: true, force: true });
  });

  test("a backup, a change, and a restore bring the library back as it was", async () => {
    const position = () => {
      const rows = program.rows("SELECT value FROM setting WHERE key = 'reader.position'");
      return rows.length ? JSON.parse(rows[0][0]) : null;
    };
    await reader.run(`window.webkit.messageHandlers.reader.postMessage({ type: "openPassage", ref: "JHN.3" })`);
    await until("John 3 kept as the reading position", () => position()?.chapter === 3);

    const backup = path.join(work, "Backup.zip");
    answer({ save: windowsPath(backup), boxes: { "": 1 } });
    reader.command(cmd.BACK_UP);
    await until("the backup's box", () => boxes().find((t) => t.startsWith("Backup saved to")), 60000);
    assert.ok(existsSync(backup));
    assert.deepEqual(asked().find((r) => r.kind === "save")?.title, "Back Up Library");

    // A change after the backup, which the restore takes back.
    const from = program.journal.length;
    reader.command(cmd.NEXT_CHAPTER);
    await rendered(from);
    assert.equal(await heading(), "John 4");
    await until("John 4 kept as the reading position", () => position()?.chapter === 4);

    answer({ open: [windowsPath(backup)], boxes: { "Restore this backup?": 1, "": 1 } });
    reader.command(cmd.RESTORE);
    program = await program.nextStart();
    reader = await program.page("reader.html");
    await rendered();
    assert.ok(boxes().some((t) => t.startsWith("Restore this backup?")));
    assert.equal(await heading(), "John 3");
    assert.equal(position()?.chapter, 3);
  });
}
