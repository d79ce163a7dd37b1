// Studies end to end: corvanel.exe under Wine with the stand-in runtime, on a library holding the
// fixture Bible and one Study linked to the first chapter. The reader's study badge opens the
// Study in the Studies view, whose reading pane renders it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, startProgram } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");

// One Study linked to the whole of Genesis 1, written beside the importer's rows.
function seedStudy(dataDir) {
  const script = "import sqlite3, sys\n" +
    "db = sqlite3.connect(sys.argv[1])\n" +
    "db.execute(\"INSERT INTO study VALUES ('e2e-study', 'In the beginning', 'What came first?', " +
    "'**God** created.', '', '[\\\"creation\\\"]', NULL, '2026-01-01 00:00:00.000', " +
    "'2026-01-02 00:00:00.000')\")\n" +
    "db.execute(\"INSERT INTO study_ref VALUES ('e2e-study', 'GEN', 1, NULL, NULL)\")\n" +
    "db.commit()";
  execFileSync("python3", ["-c", script, path.join(dataDir, "library.sqlite")]);
}

const missing = missingPrerequisite() ?? missingBench();
if (missing) {
  test("the Studies end-to-end test can run", () => assert.fail(missing));
} else {
  describe("opening a Study in corvanel.exe with the stand-in runtime", journey);
}

function journey() {
  let dataDir, program, reader;

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-studies-"));
    mkdirSync(shots, { recursive: true });
    importFixtureBible(dataDir);
    seedStudy(dataDir);
    program = await startProgram({ dataDir });
    reader = await program.page("reader.html");
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test("the chapter's study badge opens the Study in the Studies view", async () => {
    const render = await program.waitFor("the first chapter rendered", (e) =>
      e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done);
    const payload = JSON.parse(render.source.slice("window.reader.renderChapter(".length, -1));
    assert.deepEqual([payload.bookId, payload.chapter], ["GEN", 1]);
    assert.deepEqual(payload.studies, [{ id: "e2e-study", title: "In the beginning" }]);

    const from = program.journal.length;
    await reader.click("#study-badge button.study-badge");
    await reader.click("#study-badge .study-menu button");
    const shown = await program.waitFor("the Study in the reading pane", (e) =>
      program.journal.indexOf(e) >= from && e.kind === "script" && e.done &&
      e.source.startsWith("window.viewer.renderMarkdown(") && e.source.includes("In the beginning"));
    assert.match(shown.source, /\*\*Passages:\*\* \[\[ref:GEN\.1\]\]/);
    assert.match(shown.source, /\*\*Tags:\*\* creation/);
    await new Promise((r) => setTimeout(r, 1000));
    await program.shotWindow(path.join(shots, "studies-view.png"));
  });

  test("the journey logged no error", () => {
    assert.deepEqual(program.log().split("\n").filter((l) => l.includes("[ERROR]")), []);
  });
}
