// The Ask AI panel end to end: corvanel.exe under Wine with the stand-in runtime, on a library
// holding the fixture Bible, with the fake Claude Code tool answering. A question typed in the
// panel streams its answer into the transcript page, and the conversation is stored.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, startProgram, until, windowsPath } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");
const FAKE_CLAUDE = path.join(root, "build/win/core/fake-claude.exe");
const ASK_BUTTON = 915, QUESTION = 1304, SEND = 1305;  // control ids

const ANSWER = "In the beginning was the **Word**.";
const delta = (text) => `out {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":${JSON.stringify(text)}}}}`;
// Three pieces a little apart, then the result, as the tool streams them.
const SCRIPT = [
  "read-stdin",
  'out {"type":"system","subtype":"init","session_id":"e2e-session"}',
  delta("In the beginning "), "sleep 300",
  delta("was the "), "sleep 300",
  delta("**Word**."), "sleep 300",
  `out {"type":"result","subtype":"success","is_error":false,"result":${JSON.stringify(ANSWER)},"session_id":"e2e-session","total_cost_usd":0.01}`,
].join("\n");

const missing = missingPrerequisite() ?? missingBench() ??
  (existsSync(FAKE_CLAUDE) ? null : `${FAKE_CLAUDE} is not built (cmake --build --preset win)`);
if (missing) {
  test("the Ask end-to-end test can run", () => assert.fail(missing));
} else {
  describe("asking in corvanel.exe with the stand-in runtime and the fake Claude Code", journey);
}

function journey() {
  let dataDir, program, reader;

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-ask-"));
    mkdirSync(shots, { recursive: true });
    importFixtureBible(dataDir);
    program = await startProgram({
      dataDir,
      env: { CORVANEL_CLAUDE_CLI: windowsPath(FAKE_CLAUDE), FAKE_CLAUDE_SCRIPT: SCRIPT },
    });
    reader = await program.page("reader.html");
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test("a question typed in the panel streams its answer into the transcript and is stored", async () => {
    await program.waitFor("the first chapter rendered", (e) =>
      e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done);
    reader.clickButton(ASK_BUTTON);
    const transcript = await program.page("viewer.html");
    await program.waitFor("the empty transcript", (e) =>
      e.kind === "script" && e.source.startsWith("window.viewer.renderTranscript(") && e.done);

    const from = program.journal.length;
    reader.typeInto(QUESTION, "What was in the beginning?");
    reader.clickButton(SEND);
    const isNew = (e) => program.journal.indexOf(e) >= from && e.kind === "script" && e.done;
    const call = (name) => (e) => isNew(e) && e.source.startsWith(`window.viewer.${name}(`);
    const args = (e, name) => JSON.parse(`[${e.source.slice(`window.viewer.${name}(`.length, -1)}]`);
    // The first question makes the conversation: the page is drawn under its folder.
    const asked = await program.waitFor("the question on the page", (e) =>
      call("renderTranscript")(e) && e.source.includes("What was in the beginning?"));
    assert.match(args(asked, "renderTranscript")[1].baseURL, /\/session\/[0-9a-f-]+\/$/);
    await program.waitFor("a piece of the answer on the page", (e) =>
      call("updateExchange")(e) && e.source.includes("In the beginning"));
    // The finished answer is sent alone, not with the whole conversation.
    const final = await program.waitFor("the finished answer", (e) =>
      call("updateExchange")(e) && e.source.includes("**Word**.") && e.source.includes('"streaming":false'),
      60000);
    const [exchange, options] = args(final, "updateExchange");
    assert.equal(exchange.question, "What was in the beginning?");
    assert.equal(exchange.answer, ANSWER);
    assert.equal(options.scrollToEnd, true);

    assert.equal(await transcript.run(`document.querySelector(".exchange:last-child .answer strong")?.textContent`), "Word");
    await program.shotWindow(path.join(shots, "ask-answer.png"));

    const rows = program.rows("SELECT question, answerMarkdown, status FROM ask_exchange");
    assert.deepEqual(rows, [["What was in the beginning?", ANSWER, "done"]]);
    const sessions = program.rows("SELECT title, claudeSessionId FROM ask_session");
    assert.deepEqual(sessions, [["What was in the beginning?", "e2e-session"]]);
  });

  test("an @-mention sends the passage it names along with the reading", async () => {
    const from = program.journal.length;
    reader.typeInto(QUESTION, "And @John 1:1?");
    reader.clickButton(SEND);
    await program.waitFor("the second answer", (e) =>
      program.journal.indexOf(e) >= from && e.kind === "script" && e.done &&
      e.source.startsWith("window.viewer.updateExchange(") && e.source.includes("And @John 1:1?") &&
      e.source.includes("**Word**.") && e.source.includes('"streaming":false'), 60000);
    const [[question, contextJSON]] = program.rows(
      "SELECT question, contextJSON FROM ask_exchange WHERE idx = 1");
    assert.equal(question, "And @John 1:1?");
    const items = JSON.parse(contextJSON);
    assert.deepEqual(items.map((item) => item.kind), ["reading", "passage"]);
    assert.match(items[0].label, /^Reading: Genesis 1 \(/);
    assert.equal(items[1].label, "John 1:1");
    assert.match(items[1].content, /^# Passage: John 1:1 \(.*\)\n\nCanonical: JHN\.1\.1\n\n1 \S/);
  });

  test("@-mentions of a range across chapters and of Psalm 151 send the passages they name", async () => {
    // The panel takes a question once the last answer is in: the status is stored as it ends.
    const status = (idx) => program.rows("SELECT status FROM ask_exchange WHERE idx = ?", [idx])[0]?.[0];
    await until("the second answer stored", () => status(1) === "done", 30000, 500);
    const asked = "And @Romans 7:25-8:1 with @Psalm 151 1:3?";
    reader.typeInto(QUESTION, asked);
    reader.clickButton(SEND);
    await until("the third answer stored", () => status(2) === "done", 60000, 500);
    const [[question, contextJSON]] = program.rows(
      "SELECT question, contextJSON FROM ask_exchange WHERE idx = 2");
    assert.equal(question, asked);
    const items = JSON.parse(contextJSON);
    assert.deepEqual(items.map((item) => item.label).slice(1), ["Romans 7:25-8:1", "Psalm 151 1:3"]);
    // The last verse of chapter 7, then the first of chapter 8.
    assert.match(items[1].content, /\nCanonical: ROM\.7\.25\n\n25 \S[^\n]*\n1 \S[^\n]*$/);
    assert.match(items[2].content, /\nCanonical: PS2\.1\.3\n/);
  });

  test("the journey logged no error", () => {
    assert.deepEqual(program.log().split("\n").filter((l) => l.includes("[ERROR]")), []);
  });
}
