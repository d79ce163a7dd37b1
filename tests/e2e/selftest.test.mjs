// The command-line self-test end to end: corvanel.exe --self-test --headless under Wine with the
// stand-in runtime, on a library holding the fixture Bible. The probe renders a real chapter in
// the real reader page and the probe document in the real viewer page, and its rows pass.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, startProgram, windowsPath } from "../../tools/webview2-standin/driver.mjs";
import { importFixtureBible, missingBench } from "./fixture-library.mjs";

const missing = missingPrerequisite() ?? missingBench();
if (missing) {
  test("the self-test end-to-end tests can run", () => assert.fail(missing));
} else {
  describe("corvanel.exe --self-test --headless with the stand-in runtime", journey);
}

function journey() {
  let dataDir, outDir, program, exitCode, report;

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-selftest-"));
    outDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-selftest-out-"));
    importFixtureBible(dataDir);
    program = await startProgram({
      dataDir,
      args: ["--self-test", "--headless", "--out", windowsPath(path.join(outDir, "report.txt"))],
    });
    exitCode = program.exitedCode() ?? await new Promise((resolve) => {
      const timer = setTimeout(() => resolve("still running after 90 s"), 90000);
      program.child.once("exit", (code) => { clearTimeout(timer); resolve(code); });
    });
    report = readFileSync(path.join(outDir, "report.txt"), "utf8");
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(outDir, { recursive: true, force: true });
  });

  test("the probe renders the library's chapter and the probe document, and its rows pass", () => {
    const webView = report.split("\r\n\r\n").find((block) => block.startsWith("[Web view]"));
    assert.ok(webView, report);
    assert.deepEqual(webView.split("\r\n").slice(1).map((line) => line.slice(2, 6)),
                     ["PASS", "PASS", "PASS", "PASS"], webView);
    assert.match(webView, /PASS {2}WebView2 control starts — reader and viewer pages loaded/);
    assert.match(webView, /PASS {2}Reader page renders a chapter \(\d+ ms\) — [1-9]\d* verse spans, highlights applied: \d+/);
    assert.match(webView, /mermaid [1-9]\d* · map [1-9]\d* · images [1-9]\d* · ref links [1-9]\d* · tables [1-9]\d*/);
    assert.match(report, /\[Windows\]\r\n {2}PASS {2}WebView2 runtime installed — 145\.0\.3800\.47\r\n/);
    // The chapter came from the installed Bible, not the sample.
    const rendered = program.journal.find((e) => e.kind === "script" && e.source.startsWith("window.reader.renderChapter("));
    assert.ok(rendered, "the reader ran the probe's script");
    assert.ok(!rendered.source.includes('"subtitle":"Self-test"'), "the sample chapter was used");
  });

  test("the run ends with 0 or 1 by the failed rows, and a CRLF copy lands in logs", () => {
    const failed = /^ {2}FAIL /m.test(report);
    assert.equal(exitCode, failed ? 1 : 0, report);
    const logs = readdirSync(path.join(dataDir, "logs")).filter((n) => /^selftest-.*\.log$/.test(n));
    assert.equal(logs.length, 1, String(logs));
    assert.equal(readFileSync(path.join(dataDir, "logs", logs[0]), "utf8"), report);
  });
}
