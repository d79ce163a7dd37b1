// The whole program as a user meets it, in one journey on a fresh data folder: Corvanel under
// Wine with the stand-in runtime, its message boxes and file dialogs answered from a file
// (corvanel_journey.exe). Each step checks what the user would see: the page's text, the stored
// rows, the files written.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { JOURNEY_PROGRAM, missingPrerequisite, setSystemDark, startProgram, until, windowsPath } from "../../tools/webview2-standin/driver.mjs";
import { BENCH, missingBench } from "./fixture-library.mjs";
import { selectVerses } from "./reader-page.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");
const FAKE_CLAUDE = path.join(root, "build/win/core/fake-claude.exe");
const cmd = { BACK_UP: 40005, RESTORE: 40006, EXPORT: 40007, NEXT_CHAPTER: 40406, SELF_TEST: 40902 };
const SELFTEST_RUN = 103, DIALOG_CLOSE = 1;  // the Self-Test dialog's buttons
const DIALOG_OK = 1;  // the default button of a dialog: Continue, Skip
const HTTP_SERVER = path.join(root, "tools/http-test-server");
// Control ids of the main window.
const VIEW_SWITCH = 900, NEXT_CHAPTER_BUTTON = 913, ASK_BUTTON = 915, GO_TO_BOX = 1201;
const QUESTION = 1304, SEND = 1305, NOTE_EDITOR = 1404, SEARCH_QUERY = 1601, SEARCH_RESULTS = 1606;

const ANSWER = "The **Good Shepherd** of Psalm 23.";
const ASK_SCRIPT = [
  "read-stdin",
  'out {"type":"system","subtype":"init","session_id":"journey-session"}',
  `out {"type":"result","subtype":"success","is_error":false,"result":${JSON.stringify(ANSWER)},"session_id":"journey-session","total_cost_usd":0.01}`,
].join("\n");
// The Save as Study conversion's reply: a ready Study.
const STUDY_SCRIPT = [
  "read-stdin",
  'out {"type":"system","subtype":"init","session_id":"journey-study"}',
  'out {"type":"result","result":"","session_id":"journey-study","structured_output":' +
    JSON.stringify({ status: "ready", title: "The Good Shepherd", question: "Who is the shepherd?",
                     answer_markdown: ANSWER, refs: ["JHN.10.11"], tags: ["shepherd"] }) + "}",
].join("\n");

const missing = missingPrerequisite() ?? missingBench() ??
  [JOURNEY_PROGRAM, FAKE_CLAUDE].map((p) => existsSync(p) ? null : `${p} is not built (cmake --build --preset win)`)
    .find(Boolean);
if (missing) {
  test("the journey can run", () => assert.fail(missing));
} else {
  describe("the whole program, one user's journey", journey);
}

function journey() {
  let work, dataDir, fixtures, answersFile, claudeScript, serverState, port, program, reader, transcript;

  // What the program's boxes and file dialogs answer next; every request they saw, in order.
  const answer = (answers) => writeFileSync(answersFile, JSON.stringify(answers));
  const asked = () => existsSync(`${answersFile}.log`)
    ? readFileSync(`${answersFile}.log`, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l))
    : [];
  const boxes = () => asked().filter((r) => r.kind === "box").map((r) => r.text);

  const isNew = (from) => (e) => program.journal.indexOf(e) >= from && e.kind === "script" && e.done;
  const rendered = (from = 0, timeout = 30000) => program.waitFor("a chapter rendered", (e) =>
    isNew(from)(e) && e.source.startsWith("window.reader.renderChapter("), timeout);
  const heading = () => reader.run(`document.querySelector(".chapter-head h1")?.textContent`);
  const position = () => {
    const rows = program.rows("SELECT value FROM setting WHERE key = 'reader.position'");
    return rows.length ? JSON.parse(rows[0][0]) : null;
  };
  const open = async (ref, title) => {
    const from = program.journal.length;
    await reader.run(`window.webkit.messageHandlers.reader.postMessage({ type: "openPassage", ref: ${JSON.stringify(ref)} })`);
    await rendered(from);
    assert.equal(await heading(), title);
  };
  const env = () => ({ CORVANEL_JOURNEY_ANSWERS: windowsPath(answersFile),
                       CORVANEL_JOURNEY_MIRROR: `https://ebible.org/epub/ http://127.0.0.1:${port}/files/`,
                       CORVANEL_CLAUDE_CLI: windowsPath(FAKE_CLAUDE),
                       FAKE_CLAUDE_SCRIPT_FILE: windowsPath(claudeScript) });
  const start = async () => {
    program = await startProgram({ dataDir, program: JOURNEY_PROGRAM, env: env() });
    reader = await program.page("reader.html");
    await rendered();
  };

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), "corvanel-journey-"));
    dataDir = path.join(work, "data");
    fixtures = path.join(work, "fixtures");
    mkdirSync(dataDir);
    mkdirSync(shots, { recursive: true });
    execFileSync(BENCH, ["write-fixtures", fixtures]);
    answersFile = path.join(work, "answers.json");
    answer({});
    // What the fake Claude Code tool does at its next start.
    claudeScript = path.join(work, "claude-script.txt");
    writeFileSync(claudeScript, ASK_SCRIPT);
    // The catalogue's Bibles, served by the local test server in place of their site.
    serverState = path.join(work, "server");
    execFileSync(HTTP_SERVER, ["start", serverState]);
    port = readFileSync(path.join(serverState, "port"), "utf8").trim();
    for (const [name, file] of [["eng-web", "ebible.epub"], ["engwebp", "ebible.epub"],
                                ["eng-kjv", "standardebooks-kjv.epub"]]) {
      const response = await fetch(`http://127.0.0.1:${port}/files/${name}.epub`,
                                   { method: "PUT", body: readFileSync(path.join(fixtures, "good", file)) });
      assert.ok(response.ok, `PUT ${name}: ${response.status}`);
    }
  });
  after(async () => {
    await program?.close();
    if (serverState) execFileSync(HTTP_SERVER, ["stop", serverState]);
    rmSync(work, { recursive: true, force: true });
  });

  test("a first start welcomes the user, installs the catalogue's Bibles and shows one", async () => {
    program = await startProgram({ dataDir, program: JOURNEY_PROGRAM, env: env() });
    reader = await program.page("reader.html");
    // The welcome's rows reach Installed and enable Continue; its click is ignored until then.
    await until("both Bibles installed", () =>
      program.rows("SELECT COUNT(*) FROM version")[0][0] === 2, 120000);
    await until("the welcome closed", async () => {
      reader.clickButton(DIALOG_OK, { dialog: true });
      await new Promise((r) => setTimeout(r, 500));
      return program.rows("SELECT value FROM setting WHERE key = 'onboarding.done'").length > 0;
    }, 30000);
    // Then the Set up Ask AI step, skipped.
    await new Promise((r) => setTimeout(r, 1000));
    reader.clickButton(DIALOG_OK, { dialog: true });
    await rendered();
    assert.deepEqual(program.rows("SELECT id FROM version ORDER BY id").map((r) => r[0]), ["eng-kjv", "eng-web"]);
    assert.match(await heading(), /^Genesis 1$/);
  });

  test("a second Bible dropped on the window is imported and shown", async () => {
    const from = program.journal.length;
    reader.dropFiles([path.join(fixtures, "good", "gutenberg.epub")]);
    await rendered(from, 120000);
    assert.equal(program.rows("SELECT COUNT(*) FROM version")[0][0], 3);
  });

  test("reading: Next steps to the next chapter, the Go to box opens a typed reference", async () => {
    await open("GEN.1", "Genesis 1");
    let from = program.journal.length;
    reader.clickButton(NEXT_CHAPTER_BUTTON);
    await rendered(from);
    assert.equal(await heading(), "Genesis 2");

    from = program.journal.length;
    reader.typeInto(GO_TO_BOX, "Jn 3:16", { enter: true });
    const render = await rendered(from);
    const payload = JSON.parse(render.source.slice("window.reader.renderChapter(".length, -1));
    assert.deepEqual([payload.bookId, payload.chapter, payload.scrollTo], ["JHN", 3, "JHN.3.16"]);
    assert.equal(await heading(), "John 3");
  });

  test("search finds a phrase and its hit opens the verse", async () => {
    reader.clickControl(VIEW_SWITCH, { fx: 5 / 6 });
    // The fixture's verses read as their references.
    reader.typeInto(SEARCH_QUERY, "\"PSA 23 1\"");
    await new Promise((r) => setTimeout(r, 1500));
    await program.shotWindow(path.join(shots, "journey-search.png"));
    const from = program.journal.length;
    reader.clickControl(SEARCH_RESULTS, { row: 0 });
    const render = await rendered(from);
    const payload = JSON.parse(render.source.slice("window.reader.renderChapter(".length, -1));
    assert.deepEqual([payload.bookId, payload.chapter, payload.scrollTo], ["PSA", 23, "PSA.23.1"]);
    reader.clickControl(VIEW_SWITCH, { fx: 1 / 6 });
  });

  test("two verses highlighted and a note written are stored and shown", async () => {
    await open("PSA.23", "Psalms 23");
    await selectVerses(reader, "PSA.23.1", "PSA.23.2");
    let from = program.journal.length;
    await reader.click("#selbar .swatch.hl-green");
    await program.waitFor("the annotations sent back", (e) =>
      isNew(from)(e) && e.source.startsWith("window.reader.applyAnnotations("));
    assert.deepEqual(program.rows("SELECT bookId, chapter, verseStart, verseEnd, color FROM highlight"),
                     [["PSA", 23, 1, 2, "green"]]);

    await selectVerses(reader, "PSA.23.4", "PSA.23.4");
    await reader.click("#selbar [data-act=note]");
    await new Promise((r) => setTimeout(r, 500));
    reader.typeInto(NOTE_EDITOR, "Comfort in the valley.");
    await until("the note saved", () =>
      program.rows("SELECT bookId, chapter, verseStart, markdown FROM verse_note")
        .some((r) => r[0] === "PSA" && r[1] === 23 && r[2] === 4 && r[3] === "Comfort in the valley."));
    await program.shotWindow(path.join(shots, "journey-annotated.png"));
  });

  test("a question asked in the Ask AI panel is answered and stored", async () => {
    reader.clickButton(ASK_BUTTON);
    transcript = await program.page("viewer.html");
    const from = program.journal.length;
    reader.typeInto(QUESTION, "Who is the shepherd?");
    reader.clickButton(SEND);
    await program.waitFor("the finished answer", (e) =>
      isNew(from)(e) && /^window\.viewer\.(renderTranscript|updateExchange)\(/.test(e.source) &&
      e.source.includes("Good Shepherd") && e.source.includes('"streaming":false'),
      60000);
    await until("the exchange stored", () =>
      program.rows("SELECT question FROM ask_exchange").some((r) => r[0] === "Who is the shepherd?"));
    await program.shotWindow(path.join(shots, "journey-ask.png"));
  });

  test("the answer saved as a Study: converted by the assistant, reviewed in the editor, stored", async () => {
    // The conversion's one pass: a ready Study.
    writeFileSync(claudeScript, STUDY_SCRIPT);
    await transcript.click('.exchange:last-child button[data-action="save"]');
    // The pick dialog (Continue), then, once converted, the editor (Save): both default buttons.
    await until("the Study stored", async () => {
      reader.clickButton(DIALOG_OK, { dialog: true });
      await new Promise((r) => setTimeout(r, 700));
      return program.rows("SELECT COUNT(*) FROM study")[0][0] === 1;
    }, 60000);
    const [[id, title, question]] = program.rows("SELECT id, title, question FROM study");
    assert.deepEqual([title, question], ["The Good Shepherd", "Who is the shepherd?"]);
    assert.deepEqual(program.rows("SELECT bookId, chapter, verseStart FROM study_ref WHERE studyId = ? ORDER BY bookId, chapter, verseStart", [id]),
                     [["JHN", 10, 11], ["PSA", 23, null]]);
    writeFileSync(claudeScript, ASK_SCRIPT);
  });

  test("a backup, a change, and a restore bring the library back as it was", async () => {
    await open("JHN.3", "John 3");
    await until("John 3 kept as the reading position", () => position()?.chapter === 3);
    const before = {
      highlights: program.rows("SELECT bookId, chapter, verseStart, verseEnd, color FROM highlight"),
      notes: program.rows("SELECT bookId, chapter, verseStart, markdown FROM verse_note"),
      versions: program.rows("SELECT COUNT(*) FROM version"),
      studies: program.rows("SELECT title FROM study"),
    };

    const backup = path.join(work, "Backup.zip");
    answer({ save: windowsPath(backup), boxes: { "": 1 } });
    reader.command(cmd.BACK_UP);
    await until("the backup's box", () => boxes().find((t) => t.startsWith("Backup saved to")), 60000);
    assert.ok(existsSync(backup));
    assert.deepEqual(asked().find((r) => r.kind === "save")?.title, "Back Up Library");

    // Changes after the backup, which the restore takes back.
    const from = program.journal.length;
    reader.command(cmd.NEXT_CHAPTER);
    await rendered(from);
    assert.equal(await heading(), "John 4");
    await until("John 4 kept as the reading position", () => position()?.chapter === 4);
    await open("PSA.23", "Psalms 23");
    await selectVerses(reader, "PSA.23.6", "PSA.23.6");
    await reader.click("#selbar .swatch.hl-yellow");
    await until("the new highlight", () => program.rows("SELECT COUNT(*) FROM highlight")[0][0] === 2);

    answer({ open: [windowsPath(backup)], boxes: { "Restore this backup?": 1, "": 1 } });
    reader.command(cmd.RESTORE);
    program = await program.nextStart();
    reader = await program.page("reader.html");
    await rendered();
    assert.ok(boxes().some((t) => t.startsWith("Restore this backup?")));
    assert.equal(await heading(), "John 3");
    assert.deepEqual(program.rows("SELECT bookId, chapter, verseStart, verseEnd, color FROM highlight"), before.highlights);
    assert.deepEqual(program.rows("SELECT bookId, chapter, verseStart, markdown FROM verse_note"), before.notes);
    assert.deepEqual(program.rows("SELECT COUNT(*) FROM version"), before.versions);
    assert.deepEqual(program.rows("SELECT title FROM study"), before.studies);
  });

  test("started again, the program shows everything as it was", async () => {
    await program.close();
    await start();
    assert.equal(await heading(), "John 3");
    await open("PSA.23", "Psalms 23");
    await until("the highlight shown", async () => (await reader.run(
      `[...document.querySelectorAll("#content span.v.hl-green")].map((el) => el.getAttribute("data-ref")).filter((r, i, all) => all.indexOf(r) === i).join()`)) === "PSA.23.1,PSA.23.2");
    assert.equal(program.rows("SELECT COUNT(*) FROM ask_exchange")[0][0], 1);
  });

  test("the main window as the user sees it, light and dark: reader, Studies, Search", async () => {
    for (const dark of [false, true]) {
      const theme = dark ? "dark" : "light";
      setSystemDark(dark);
      const from = program.journal.length;
      reader.settingChanged("ImmersiveColorSet");
      await program.waitFor("the theme applied", (e) => isNew(from)(e) && e.source.startsWith("window.reader.applySettings("));
      await new Promise((r) => setTimeout(r, 800));
      await program.shotWindow(path.join(shots, `journey-reader-${theme}.png`));
      reader.clickControl(VIEW_SWITCH, { fx: 3 / 6 });
      await new Promise((r) => setTimeout(r, 1500));
      await program.shotWindow(path.join(shots, `journey-studies-${theme}.png`));
      reader.clickControl(VIEW_SWITCH, { fx: 5 / 6 });
      await new Promise((r) => setTimeout(r, 800));
      await program.shotWindow(path.join(shots, `journey-search-${theme}.png`));
      reader.clickControl(VIEW_SWITCH, { fx: 1 / 6 });
    }
    setSystemDark(false);
    reader.settingChanged("ImmersiveColorSet");
  });

  test("Help ▸ Run Self-Test… runs the checks, the web view's among them, and saves the report", async () => {
    const logs = path.join(dataDir, "logs");
    const reports = () => (existsSync(logs) ? readdirSync(logs) : []).filter((n) => /^selftest-.*\.log$/.test(n));
    reader.command(cmd.SELF_TEST);
    await new Promise((r) => setTimeout(r, 1000));
    reader.clickButton(SELFTEST_RUN, { dialog: true });
    const [name] = await until("the self-test's report", () => reports().length ? reports() : null, 120000);
    await new Promise((r) => setTimeout(r, 500));
    const report = readFileSync(path.join(logs, name), "utf8");
    const webView = report.split("\r\n\r\n").find((block) => block.startsWith("[Web view]"));
    assert.ok(webView, report);
    assert.deepEqual(webView.split("\r\n").slice(1).map((line) => line.slice(2, 6)), ["PASS", "PASS", "PASS", "PASS"], webView);
    assert.match(report, /\[Database\]\r\n {2}PASS /);
    reader.clickButton(DIALOG_CLOSE, { dialog: true });
  });

  test("the journey logged no error and the pages raised no script error", () => {
    assert.deepEqual(program.journal.filter((e) => e.kind === "message" && e.body?.type === "jsError").map((e) => e.json), []);
    assert.deepEqual(program.log().split("\n").filter((l) => l.includes("[ERROR]")), []);
  });
}
