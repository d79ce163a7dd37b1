// Links out of the reader end to end: corvanel_journey.exe under Wine with the stand-in runtime,
// whose shell opens are written to its answers log instead of starting a browser. Stored chapter
// HTML (a restored backup's, say) is inserted as it is; chromium calls whatever a page starts
// within seconds of a click the user's, so the host must tell a link the user followed from a
// refresh that fires just after a click on something else.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { JOURNEY_PROGRAM, missingPrerequisite, startProgram, until, windowsPath } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";

const ORIGIN = "https://corvanel.localhost/";
const REFRESHED = "https://example.org/refreshed";
const CLICKED = "https://example.org/clicked";

const missing = missingPrerequisite() ?? missingBench() ??
  (existsSync(JOURNEY_PROGRAM) ? null : `${JOURNEY_PROGRAM} is not built (cmake --build --preset win)`);
if (missing) {
  test("the link end-to-end tests can run", () => assert.fail(missing));
} else {
  describe("links out of stored chapter HTML", links);
}

// Puts html before a chapter's stored HTML, as a library restored from someone's backup may hold.
function prependToChapter(dataDir, versionId, bookId, chapter, html) {
  const script = "import sqlite3, sys\n" +
    "db = sqlite3.connect(sys.argv[1])\n" +
    "n = db.execute('UPDATE chapter SET html = ? || html WHERE versionId = ? AND bookId = ? AND chapter = ?'," +
    " (sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))).rowcount\n" +
    "db.commit()\n" +
    "assert n == 1, n";
  execFileSync("python3", ["-c", script, path.join(dataDir, "library.sqlite"), html, versionId, bookId, String(chapter)]);
}

function links() {
  let dataDir, answersFile, program, reader;

  const opened = () => existsSync(`${answersFile}.log`)
    ? readFileSync(`${answersFile}.log`, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l))
      .filter((r) => r.kind === "open-in-shell").map((r) => r.text)
    : [];
  const rendered = (from) => program.waitFor("a chapter rendered", (e) => program.journal.indexOf(e) >= from &&
    e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done);
  // A click through the program's window at the middle of the element, as the user's arrives.
  const clickOn = async (selector) => {
    const [x, y] = await reader.run(`(() => {
      const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
    })()`);
    reader.clickAt(x, y);
  };
  const decision = (uri, from) => program.waitFor(`the host's decision on ${uri}`, (e, i) =>
    i >= from && e.kind === "navigationStarting" && e.uri === uri);

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-links-"));
    const versionId = importFixtureBible(dataDir);
    prependToChapter(dataDir, versionId, "GEN", 1,
      '<p><a class="passage" id="e2e-passage" href="#" data-ref="GEN.2">Read on</a></p>');
    prependToChapter(dataDir, versionId, "GEN", 2,
      `<meta http-equiv="refresh" content="0;url=${REFRESHED}"><p><a id="e2e-out" href="${CLICKED}">Elsewhere</a></p>`);
    answersFile = path.join(dataDir, "answers.json");
    writeFileSync(answersFile, "{}");
    program = await startProgram({ dataDir, program: JOURNEY_PROGRAM,
                                   env: { CORVANEL_JOURNEY_ANSWERS: windowsPath(answersFile) } });
    reader = await program.page("reader.html");
    await rendered(0);
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test("a refresh in a chapter reached by clicking a passage opens no browser", async () => {
    const from = program.journal.length;
    await clickOn("#e2e-passage");
    await rendered(from);
    const refreshed = await decision(REFRESHED, from);
    // The runtime's own word is that the user started it: the click came just before.
    assert.deepEqual([refreshed.userInitiated, refreshed.cancel], [true, true]);
    // Anything the host would open, it opens while it decides or once the click's report is in.
    const report = await program.waitFor("the click's report", (e, i) => i >= from && e.kind === "message" &&
      e.body?.type === "linkActivated");
    assert.equal(report.body.href, `${ORIGIN}reader.html#`);
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(opened(), []);
  });

  test("a link in the chapter the user clicks opens in the browser", async () => {
    const from = program.journal.length;
    await clickOn("#e2e-out");
    const followed = await decision(CLICKED, from);
    assert.equal(followed.cancel, true, "the page stays");
    await until("the link to reach the shell", () => opened().length > 0, 15000);
    assert.deepEqual(opened(), [CLICKED]);
    assert.equal(await reader.run("document.querySelector('.chapter-head h1')?.textContent"), "Genesis 2");
  });
}
