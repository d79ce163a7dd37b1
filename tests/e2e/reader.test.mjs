// The reader end to end: corvanel.exe under Wine with the stand-in runtime, started on a library
// holding the fixture Bible, shows its chapters in the real reader page and keeps what the page
// reports. One program start serves the whole journey.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, setSystemDark, startProgram } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");
const PREVIOUS_CHAPTER = 912, NEXT_CHAPTER = 913;  // the toolbar buttons' control ids
const GO_TO_BOX = 1201;

const missing = missingPrerequisite() ?? missingBench();
if (missing) {
  test("the reader end-to-end tests can run", () => assert.fail(missing));
} else {
  describe("the reader in corvanel.exe with the stand-in runtime", journey);
}

// Windows' light/dark switch for apps, in the test prefix's registry.
function journey() {
  let dataDir, versionId, program, reader;

  // The page's renderChapter calls whose result came back after the journal's index `from`.
  const renders = (from = 0) => program.journal.slice(from)
    .filter((e) => e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done);
  const rendered = (from) => program.waitFor("a chapter rendered",
                                             (e) => renders(from).includes(e));
  // The chapter the page shows: its heading and its first and last verse keys.
  const shown = () => reader.run(`(() => {
    const verses = document.querySelectorAll("#content span.v[data-ref]");
    return [document.querySelector(".chapter-head h1")?.textContent,
            verses[0]?.getAttribute("data-ref"), verses[verses.length - 1]?.getAttribute("data-ref")];
  })()`);
  const storedPosition = () => {
    const rows = program.rows("SELECT value FROM setting WHERE key = 'reader.position'");
    return rows.length ? JSON.parse(rows[0][0]) : null;
  };
  async function step(button, from = program.journal.length) {
    reader.clickButton(button);
    await rendered(from);
    return shown();
  }

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-reader-"));
    mkdirSync(shots, { recursive: true });
    versionId = importFixtureBible(dataDir);
    setSystemDark(false);
    program = await startProgram({ dataDir });
    reader = await program.page("reader.html");
  });
  after(async () => {
    await program?.close();
    setSystemDark(false);
    rmSync(dataDir, { recursive: true, force: true });
  });

  test("starting on a library holding a Bible shows its first chapter in the page", async () => {
    const render = await rendered(0);
    // The call ran to its end: one that throws comes back as null, not as the page's figure.
    assert.equal(typeof JSON.parse(render.json), "number", render.json);
    assert.deepEqual(await shown(), ["Genesis 1", "GEN.1.1", "GEN.1.31"]);
    // The settings reached the page before the chapter: the ready sequence.
    const calls = program.journal.filter((e) => e.kind === "script" && e.source.startsWith("window.reader."));
    assert.deepEqual(calls.slice(0, 2).map((e) => e.source.slice(0, e.source.indexOf("("))),
                     ["window.reader.applySettings", "window.reader.renderChapter"]);
    assert.equal(await reader.run("document.documentElement.getAttribute('data-theme')"), "light");
    await program.shotWindow(path.join(shots, "reader-gen1.png"));
  });

  test("the page reports its top verse and the program stores it as the reading position", async () => {
    const from = program.journal.length;
    reader.wheelAt(300, 300, 5);
    const report = await program.waitFor("a topVerse report", (e) =>
      program.journal.indexOf(e) >= from && e.kind === "message" && e.body?.type === "topVerse");
    assert.match(report.body.ref, /^GEN\.1\.([2-9]|[12][0-9]|3[01])$/);
    // The position is written once the reports have stopped for 800 ms: the last one counts.
    let last, stored;
    const end = Date.now() + 10000;
    do {
      await new Promise((r) => setTimeout(r, 200));
      last = program.journal.filter((e) => e.kind === "message" && e.body?.type === "topVerse").pop();
      stored = storedPosition();
    } while (stored?.verse !== Number(last.body.ref.split(".")[2]) && Date.now() < end);
    assert.deepEqual(stored, { versionId, bookId: "GEN", chapter: 1, verse: Number(last.body.ref.split(".")[2]) });
  });

  test("Next and Previous step across a book boundary", async () => {
    const from = program.journal.length;
    // What a passage link of the page posts (a retelling's note offers them).
    await reader.run(`window.webkit.messageHandlers.reader.postMessage({ type: "openPassage", ref: "GEN.50" })`);
    await rendered(from);
    assert.deepEqual(await shown(), ["Genesis 50", "GEN.50.1", "GEN.50.26"]);
    assert.deepEqual(await step(NEXT_CHAPTER), ["Exodus 1", "EXO.1.1", "EXO.1.22"]);
    assert.deepEqual(await step(PREVIOUS_CHAPTER), ["Genesis 50", "GEN.50.1", "GEN.50.26"]);
    // A new chapter starts at its top.
    assert.equal(await reader.run("window.scrollY"), 0);
  });

  test("shortcuts pressed in the page reach the reader through the program's menu commands", async () => {
    // Genesis 50 is shown. Ctrl+PgDn: Next Chapter; Alt+Left: Back.
    let from = program.journal.length;
    reader.key({ vk: 0x22, ctrl: true });
    await rendered(from);
    assert.deepEqual(await shown(), ["Exodus 1", "EXO.1.1", "EXO.1.22"]);
    from = program.journal.length;
    reader.key({ vk: 0x25, alt: true });
    await rendered(from);
    assert.deepEqual(await shown(), ["Genesis 50", "GEN.50.1", "GEN.50.26"]);
  });

  test("the page's theme follows Windows' switch to dark", async () => {
    // No menu changes the theme yet; the appearance follows the system, so the system switch does.
    setSystemDark(true);
    const from = program.journal.length;
    reader.settingChanged("ImmersiveColorSet");
    const applied = await program.waitFor("the settings applied again", (e) => program.journal.indexOf(e) >= from &&
      e.kind === "script" && e.source.startsWith("window.reader.applySettings(") && e.done);
    assert.equal(JSON.parse(applied.source.slice("window.reader.applySettings(".length, -1)).theme, "dark");
    assert.equal(await reader.run("document.documentElement.getAttribute('data-theme')"), "dark");
    assert.deepEqual(await shown(), ["Genesis 50", "GEN.50.1", "GEN.50.26"]);
    // The window shows it (once the page's next frame is in): the page's corner is dark.
    let pixel;
    const end = Date.now() + 10000;
    do {
      await new Promise((r) => setTimeout(r, 200));
      const shot = await program.shotWindow(path.join(shots, "reader-dark.png"));
      const view = shot.views.find((v) => v.view === reader.view.id);
      const at = ((view.y + view.height - 20) * shot.width + (view.x + view.width - 20)) * 4;
      pixel = [...shot.bgra.subarray(at, at + 3)];
    } while (!pixel.every((c) => c < 64) && Date.now() < end);
    assert.ok(pixel.every((c) => c < 64), `pixel: ${pixel}`);
  });

  test("a reloaded page is given the settings and the shown chapter again, without a flash", async () => {
    const from = program.journal.length;
    await reader.page.context().newCDPSession(reader.page).then((cdp) => cdp.send("Page.crash").catch(() => {}));
    reader = await program.page("reader.html", { readies: 2 });
    const render = await rendered(from);
    const payload = JSON.parse(render.source.slice("window.reader.renderChapter(".length, -1));
    assert.deepEqual([payload.bookId, payload.chapter, payload.scrollTo, payload.flash], ["GEN", 50, "GEN.50.1", false]);
    assert.deepEqual(await shown(), ["Genesis 50", "GEN.50.1", "GEN.50.26"]);
    assert.equal(await reader.run("document.documentElement.getAttribute('data-theme')"), "dark");
  });

  test("typing \"Jn 3:16\" in the Go to box and Enter shows John 3, flashing verse 16", async () => {
    const from = program.journal.length;
    reader.typeInto(GO_TO_BOX, "Jn 3:16", { enter: true });
    const render = await rendered(from);
    const payload = JSON.parse(render.source.slice("window.reader.renderChapter(".length, -1));
    assert.deepEqual([payload.bookId, payload.chapter, payload.scrollTo, payload.flash], ["JHN", 3, "JHN.3.16", true]);
    assert.deepEqual(await shown(), ["John 3", "JHN.3.1", "JHN.3.36"]);
  });

  test("the journey raised no script error in the page and logged no error but the crash", () => {
    assert.deepEqual(program.journal.filter((e) => e.kind === "message" && e.body?.type === "jsError").map((e) => e.json), []);
    assert.deepEqual(program.log().split("\n").filter((l) => l.includes("[ERROR]")).map((l) => l.replace(/^\S+ /, "")),
                     ["[ERROR] WebView2 process failed; reloading the page"]);
  });
}
