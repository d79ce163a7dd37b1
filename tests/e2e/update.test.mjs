// The self-update, end to end: a copy of corvanel.exe finds a newer build (corvanel_next.exe,
// version 99.0.0) in a feed on disk, downloads and stages it on its automatic check, and Restart
// Now puts it in place of the copy, closes the window and starts it; the new program reports the
// change and shows its pages through the same stand-in runtime.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { missingPrerequisite, PROGRAM, startProgram, until, windowsPath } from "../../tools/webview2-standin/driver.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const NEXT_PROGRAM = path.join(root, "build/win/app/corvanel_next.exe");
const NEXT_VERSION = "99.0.0";
const RESTART_NOW = 1700;  // the banner's first button: the feed gives no release notes
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");

const missing = missingPrerequisite() ??
  (existsSync(NEXT_PROGRAM) ? null : `${NEXT_PROGRAM} is not built (cmake --build --preset win)`);
if (missing) {
  test("the update end-to-end test can run", () => assert.fail(missing));
} else {
  describe("corvanel.exe updating itself", journey);
}

// The feed and its package beside it: one x64 archive holding the newer program.
function writeSite(site) {
  mkdirSync(site, { recursive: true });
  const archive = path.join(site, `Corvanel-${NEXT_VERSION}.zip`);
  execFileSync("python3", ["-c",
    "import sys, zipfile\n" +
    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z: z.write(sys.argv[2], 'Corvanel.exe')",
    archive, NEXT_PROGRAM]);
  const bytes = readFileSync(archive);
  const feed = {
    schema: 1,
    windows: {
      version: NEXT_VERSION,
      files: { x64: { url: path.basename(archive), size: bytes.length,
                      sha256: createHash("sha256").update(bytes).digest("hex") } },
    },
  };
  writeFileSync(path.join(site, "latest.json"), JSON.stringify(feed));
  return path.join(site, "latest.json");
}

function journey() {
  let work, dataDir, programFile, program, next;

  before(() => {
    work = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-update-"));
    dataDir = path.join(work, "data");
    mkdirSync(dataDir);
    // A copy: the installation replaces the program it runs from.
    programFile = path.join(work, "program", "Corvanel.exe");
    mkdirSync(path.dirname(programFile));
    copyFileSync(PROGRAM, programFile);
  });
  after(async () => {
    await (next ?? program)?.close();
    rmSync(work, { recursive: true, force: true });
  });

  test("Restart Now installs the newer build, closes the window and starts it", async () => {
    const feed = writeSite(path.join(work, "site"));
    program = await startProgram({
      dataDir, program: programFile,
      // The first-run welcome would hold the window behind its modal dialog.
      env: { CORVANEL_NO_UPDATE_CHECK: "0", CORVANEL_UPDATE_FEED: windowsPath(feed),
             CORVANEL_NO_ONBOARDING: "1" },
    });
    const reader = await program.page("reader.html");

    // The automatic check runs 15 s after start and downloads at once.
    await until("the newer build staged", () =>
      program.log().includes(`Update: ${NEXT_VERSION} downloaded, verified and staged at`), 90000);
    mkdirSync(shots, { recursive: true });
    await until("the banner drawn", async () => (await program.shotWindow()).width > 0, 10000);
    await program.shotWindow(path.join(shots, "update-banner.png"));

    const firstEnded = new Promise((r) => program.child.once("exit", r));
    reader.clickButton(RESTART_NOW);
    assert.equal(await firstEnded, 0);
    assert.ok(readFileSync(programFile).equals(readFileSync(NEXT_PROGRAM)));

    next = await program.nextStart();
    await next.page("reader.html");
    assert.match(next.log(), new RegExp(`Update: now running ${NEXT_VERSION.replaceAll(".", "\\.")} \\(was [0-9.]+\\)`));
    const updateLog = readFileSync(path.join(dataDir, "logs", "update.log"), "utf8");
    assert.match(updateLog, /installed 99\.0\.0 at .*Corvanel\.exe/);
    assert.match(updateLog, /now running 99\.0\.0 \(was /);
  });
}
