// The whole program under Wine with the stand-in WebView2 runtime: corvanel.exe loads the
// runtime through its real loader, serves the real pages from its asset server and talks with
// them. One program start serves the journey; the browser's death comes last.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { E2E_PREFIX, installStandin, missingPrerequisite, startProgram, windowsPath } from "../../tools/webview2-standin/driver.mjs";
import { startBridge } from "../../tools/webview2-standin/bridge.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const ORIGIN = "https://corvanel.localhost/";
const shots = process.env.CORVANEL_SHOTS ?? path.join(root, "build/e2e-shots");

// Missing chromium or a missing build is a failure with its reason, never a quiet pass (a
// skipped case would count as passed).
const pageAssets = path.join(root, "build/native/tools/page-assets/page-assets");
const missing = missingPrerequisite() ??
  (existsSync(pageAssets) ? null : `${pageAssets} is not built (cmake --build --preset native)`);
if (missing) {
  test("the end-to-end tests can run", () => assert.fail(missing));
} else {
  describe("corvanel.exe with the stand-in runtime", journey);
  describe("the program's WebViewHost through the real loader", hostScripts);
}

async function until(check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value || Date.now() > end) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}

function journey() {
  let dataDir, program, reader;

  before(async () => {
    dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-e2e-"));
    mkdirSync(shots, { recursive: true });
    // The journey starts on an empty library without the first-run welcome, which would hold the
    // window behind its modal dialog and ask the network for the starter Bibles.
    program = await startProgram({ dataDir, env: { CORVANEL_NO_ONBOARDING: "1" } });
    reader = await program.page("reader.html");
  });
  after(async () => {
    await program?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test("on an empty data folder the reader page comes from the program's asset server and its ready reaches the host", async () => {
    const served = program.journal.filter((e) => e.kind === "resource");
    assert.deepEqual(served.map((e) => [e.uri, e.status]).slice(0, 1), [[`${ORIGIN}reader.html`, 200]]);
    assert.ok(served.every((e) => e.status === 200), JSON.stringify(served));
    // Every byte comes from the host: the page's script as the asset server serves it, and the
    // server's own 404 for a name it does not have.
    const assets = mkdtempSync(path.join(tmpdir(), "corvanel-assets-"));
    execFileSync(pageAssets, ["dump", assets]);
    const script = readFileSync(path.join(assets, "reader.js"), "utf8");
    rmSync(assets, { recursive: true, force: true });
    assert.equal(await reader.run("fetch('reader.js').then((r) => r.text())"), script);
    assert.deepEqual(await reader.run("fetch('no-such-file.js').then(async (r) => [r.status, await r.text()])"),
                     [404, "Not found"]);

    const ready = program.journal.find((e) => e.kind === "message" && e.body?.type === "ready");
    assert.equal(JSON.parse(ready.json).handler, "reader");
    await program.waitFor("the host to take the ready message",
                          (e) => e.kind === "ack" && e.what === "message" && e.id === ready.seq && e.hr === 0);
    // The first start made the library, empty.
    assert.deepEqual(program.rows("SELECT count(*) FROM version"), [[0]]);
    // The host's document-start bridge script is in the page, and the profile is the data folder's.
    assert.equal(await reader.run("window.__cvShim"), true);
    assert.equal(program.journal.find((e) => e.kind === "hello").userDataFolder,
                 `${windowsPath(dataDir)}\\WebView2`);
  });

  test("a message the page posts reaches the host", async () => {
    await reader.run(`window.webkit.messageHandlers.reader.postMessage(
      { type: "jsError", message: "posted by the end-to-end test", line: 7 })`);
    // The host logs a page's script errors: the message crossed into the program and was read.
    const expected = 'JS error in reader.html: {"line":7,"message":"posted by the end-to-end test","type":"jsError"}';
    assert.ok(await until(() => program.log().includes(expected)), program.log());
  });

  test("a navigation to another site is cancelled by the host and the page stays", async () => {
    await reader.run("window.__before = 'still here'; location.href = 'https://example.com/elsewhere'");
    const decided = await program.waitFor("the host's decision",
                                          (e) => e.kind === "navigationStarting" && e.uri.startsWith("https://example.com/"));
    assert.equal(decided.cancel, true);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await reader.run("location.href"), `${ORIGIN}reader.html`);
    assert.equal(await reader.run("window.__before"), "still here");
  });

  // Stored chapter HTML is inserted as it is; reloaded by its own refresh, the page would render
  // the chapter and refresh again for ever.
  test("a page that refreshes itself is refused by the host and keeps its document", async () => {
    // Scripts run the usual way count as the user's gestures, and chromium takes a navigation
    // within seconds of one as the user's: these go straight through the page's debugger, once
    // the page holds no gesture of a test before.
    const quietly = (expression) => reader.view.cdp.send("Runtime.evaluate", { expression, returnByValue: true })
      .then((r) => r.result.value);
    assert.ok(await until(async () => !(await quietly("navigator.userActivation.isActive")), 15000));
    const from = program.journal.length;
    await quietly(`window.__before = 'not reloaded';
      document.body.insertAdjacentHTML("beforeend", '<meta http-equiv="refresh" content="0">'); 1`);
    const decided = await program.waitFor("the host's decision", (e, i) =>
      i >= from && e.kind === "navigationStarting" && e.uri === `${ORIGIN}reader.html`);
    assert.deepEqual([decided.userInitiated, decided.cancel], [false, true]);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await reader.run("window.__before"), "not reloaded");
    await reader.run("document.querySelector('meta[http-equiv=refresh]').remove(); 1");
  });

  test("a new window the page asks for is handed to the host and never opens", async () => {
    await reader.run("window.open('https://example.com/popup'); 1");
    const asked = await program.waitFor("the host's answer", (e) => e.kind === "newWindow");
    assert.deepEqual([asked.uri, asked.handled], ["https://example.com/popup", true]);
    assert.deepEqual(reader.page.context().pages(), [reader.page]);
  });

  test("the main window shows the page where the page is", async () => {
    // A block of one colour the page could not show by chance, at the page's top left.
    await reader.run(`(() => {
      const block = document.createElement("div");
      block.id = "e2e-block";
      block.style.cssText = "position:fixed;left:0;top:0;width:120px;height:80px;background:rgb(200,40,160);z-index:99999";
      document.body.appendChild(block);
    })()`);
    let shot, view, colour;
    const end = Date.now() + 10000;
    do {
      await new Promise((r) => setTimeout(r, 200));
      shot = await program.shotWindow(path.join(shots, "main-window.png"));
      view = shot.views.find((v) => v.view === reader.view.id);
      const at = ((view.y + 40) * shot.width + (view.x + 60)) * 4;
      colour = [shot.bgra[at + 2], shot.bgra[at + 1], shot.bgra[at]];
    } while (!colour.every((c, i) => Math.abs(c - [200, 40, 160][i]) < 24) && Date.now() < end);
    await reader.shot(path.join(shots, "reader-page.png"));
    assert.ok(view.visible && view.width > 200 && view.height > 200, JSON.stringify(view));
    assert.deepEqual(colour.map((c, i) => Math.abs(c - [200, 40, 160][i]) < 24), [true, true, true],
                     `pixel at the block: ${colour}`);
    // Outside the block the page's own background shows, not the block's colour.
    const at = ((view.y + view.height - 20) * shot.width + (view.x + view.width - 20)) * 4;
    assert.notDeepEqual([shot.bgra[at + 2], shot.bgra[at + 1], shot.bgra[at]], colour);
  });

  test("a click, typing and the wheel in the program's window reach the page", async () => {
    await reader.run(`(() => {
      const field = document.createElement("input");
      field.id = "e2e-field";
      field.style.cssText = "position:fixed;left:10px;top:100px;width:200px;height:30px;z-index:99999";
      field.addEventListener("mousedown", (e) => { window.__clickedAt = [e.clientX, e.clientY]; });
      document.body.appendChild(field);
    })()`);
    reader.clickAt(30, 115);
    for (const [vk, text] of [[0x48, "h"], [0x49, "i"]]) reader.key({ vk, text });
    await until(async () => (await reader.run("document.getElementById('e2e-field').value")) === "hi");
    assert.deepEqual(await reader.run("window.__clickedAt"), [30, 115]);
    assert.equal(await reader.run("document.getElementById('e2e-field').value"), "hi");

    // A scroller of the test's own, so the page's layout does not decide.
    await reader.run(`(() => {
      const box = document.createElement("div");
      box.id = "e2e-scroller";
      box.style.cssText = "position:fixed;left:250px;top:150px;width:200px;height:200px;overflow:auto;z-index:99999";
      box.innerHTML = '<div style="height:5000px"></div>';
      document.body.appendChild(box);
    })()`);
    reader.wheelAt(350, 250, 3);
    assert.ok(await until(async () => (await reader.run("document.getElementById('e2e-scroller').scrollTop")) >= 300),
              "the wheel did not scroll");
  });

  test("a key the program has a shortcut for stops at the host; Ctrl+C and plain keys go on to the page", async () => {
    await reader.run(`window.__keys = []; document.addEventListener("keydown",
      (e) => window.__keys.push((e.ctrlKey ? "Ctrl+" : "") + (e.shiftKey ? "Shift+" : "") + e.key))`);
    const before = program.journal.length;
    reader.key({ vk: 0x4c, ctrl: true });              // Ctrl+L: Go to, in the program's table
    reader.key({ vk: 0x43, ctrl: true });              // Ctrl+C: copying stays the page's
    reader.key({ vk: 0x43, ctrl: true, shift: true }); // Ctrl+Shift+C: copy with reference
    reader.key({ vk: 0x1b });                          // Escape never reaches the table
    const offered = await until(() => {
      const seen = program.journal.slice(before).filter((e) => e.kind === "accelerator" && e.keyKind === 0);
      return seen.length === 4 && seen;
    });
    assert.deepEqual(offered.map((e) => [e.vk, e.handled]), [[0x4c, true], [0x43, false], [0x43, true], [0x1b, false]]);
    assert.deepEqual(await until(async () => {
      const keys = await reader.run("window.__keys");
      return keys.length >= 2 && keys;
    }), ["Ctrl+c", "Escape"]);
  });

  test("a crashed page reaches the program as a process failure and its reload brings the page back", async () => {
    const before = program.journal.length;
    await reader.page.context().newCDPSession(reader.page).then((cdp) => cdp.send("Page.crash").catch(() => {}));
    const failed = await program.waitFor("the failure", (e) => e.kind === "processFailed" && program.journal.indexOf(e) >= before);
    assert.equal(failed.failure, 1);  // the renderer exited
    reader = await program.page("reader.html", { readies: 2 });
    assert.equal(await reader.run("window.__cvShim"), true);
  });

  test("the browser process killed reaches the program as a process failure and its reload brings the page back", async () => {
    await program.killBrowser();
    const failed = await program.waitFor("the failure", (e) => e.kind === "processFailed" && e.failure === 0);
    await program.waitFor("the host to reload", (e) => e.kind === "reload" && e.t > failed.t);
    const again = await program.page("reader.html", { readies: 3 });
    assert.equal(await again.run("window.__cvShim"), true);
    assert.equal(await again.run("location.href"), `${ORIGIN}reader.html`);
    // One line per failure: the crash before and this one.
    assert.equal(program.log().match(/\[ERROR\] WebView2 process failed; reloading the page/g)?.length, 2);
  });
}

function hostScripts() {
  test("a script waits for ready, and a script the host runs returns its value", async () => {
    installStandin(E2E_PREFIX);
    const bridge = await startBridge();
    try {
      const probe = spawn(path.join(root, "tools/wine-run"),
                          [path.join(root, "build/win/tools/webview2-standin/standin_host_probe.exe"), "5"],
                          { env: { ...process.env, WINEPREFIX: E2E_PREFIX, CORVANEL_STANDIN_BRIDGE: bridge.address,
                                   CORVANEL_DATA_DIR: windowsPath(path.join(tmpdir(), "corvanel-probe")) },
                            stdio: ["ignore", "pipe", "inherit"] });
      let out = "";
      probe.stdout.on("data", (d) => { out += d; });
      const code = await new Promise((r) => probe.on("exit", r));
      const lines = out.trim().split("\n").map((l) => JSON.parse(l));
      assert.equal(code, 0, out);
      const result = JSON.parse(lines.find((l) => l.event === "result").json);
      assert.deepEqual(result, { queued: 1, shim: true, api: "object" });
      assert.equal(lines.find((l) => l.event === "roundTrips").count, 5);
      assert.equal(lines.some((l) => l.event === "wrong"), false, out);
    } finally {
      await bridge.close();
    }
  });
}
