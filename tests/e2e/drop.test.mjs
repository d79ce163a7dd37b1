// Dropping a Bible on the window end to end: corvanel.exe under Wine with the stand-in runtime,
// started on an empty library, is handed the fixture EPUB as a file manager hands it over; the
// import runs and the reader shows the new Bible's first chapter.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, startProgram } from "../../tools/webview2-standin/driver.mjs";
import { BENCH, missingBench } from "./fixture-library.mjs";

const missing = missingPrerequisite() ?? missingBench();
if (missing) {
  test("the drop end-to-end test can run", () => assert.fail(missing));
} else {
  describe("a Bible dropped on corvanel.exe", journey);
}

function journey() {
  let dataDir, fixtures, program, reader;

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-drop-"));
    fixtures = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-drop-files-"));
    execFileSync(BENCH, ["write-fixtures", fixtures]);
    // Upper case on purpose: the extension counts in any letter case.
    copyFileSync(path.join(fixtures, "good", "standardebooks-kjv.epub"), path.join(fixtures, "KJV.EPUB"));
    program = await startProgram({ dataDir, env: { CORVANEL_NO_ONBOARDING: "1" } });
    reader = await program.page("reader.html");
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(fixtures, { recursive: true, force: true });
  });

  test("the dropped EPUB is imported and its first chapter shown", async () => {
    const from = program.journal.length;
    reader.dropFiles([path.join(fixtures, "notes.txt"), path.join(fixtures, "KJV.EPUB")]);
    const render = await program.waitFor("a chapter rendered", (e) => program.journal.indexOf(e) >= from &&
      e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done, 120000);
    assert.ok(render);
    const heading = await reader.run(`document.querySelector(".chapter-head h1")?.textContent`);
    assert.equal(heading, "Genesis 1");
    assert.equal(program.rows("SELECT COUNT(*) FROM version")[0][0], 1);
  });
}
