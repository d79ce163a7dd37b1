// Whole-program tests: corvanel.exe under Wine with the stand-in WebView2 runtime, its pages in
// headless chromium.
//
//   import { startProgram } from "../../tools/webview2-standin/driver.mjs";
//   const program = await startProgram({ dataDir });     // empty folder: a first start
//   const reader = await program.page("reader.html");    // waits for the page's "ready"
//   await reader.run("window.reader !== undefined");      // a script in the page, its value
//   await reader.click("#some-button");  await reader.type("input", "Gen 1");
//   await reader.text("h1");                              // what the page shows
//   reader.clickAt(x, y); reader.wheelAt(x, y, 3);        // input through the program's window
//   reader.key({ vk: 0x43, ctrl: true, shift: true });    // a key through the window: the host's
//                                                         // accelerator event sees it first
//   await program.shotWindow("/tmp/main.png");            // the main window as the screen shows it
//   await reader.shot("/tmp/reader.png");                 // the page alone
//   program.journal                                       // what crossed the runtime boundary:
//     messages delivered to the host, scripts it ran and their results (with the time each
//     result came back, `done`), resources it served,
//     navigations and new windows it allowed, cancelled or refused (with whether chromium saw
//     the user start them, `userInitiated`), reloads; program.log() reads the program's log and
//     program.rows("SELECT ...", [params]) the stored rows of its library.
//   const next = await program.nextStart();              // the program it started again
//                                                         // (Restart Now, a restore)
//   await program.close();                               // ends it and those it started
//
// Needs the win build (corvanel.exe and the stand-in DLL), an X display in DISPLAY, and
// chromium. The prefix defaults to build/wineprefix-e2e, apart from the app tests' prefix.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";

import { CHROMIUM, startBridge } from "./bridge.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const PROGRAM = path.join(root, "build/win/app/corvanel.exe");
// The same program answering its message boxes and file dialogs from a file (the journey).
export const JOURNEY_PROGRAM = path.join(root, "build/win/app/corvanel_journey.exe");
export const STANDIN_DLL = path.join(root, "build/win/tools/webview2-standin/EmbeddedBrowserWebView.dll");
export const E2E_PREFIX = path.join(root, "build/wineprefix-e2e");

// Wine sees the Linux root as drive Z:.
export const windowsPath = (p) => `Z:${path.resolve(p).replaceAll("/", "\\")}`;

// Why the whole-program tests cannot run here, or null.
export function missingPrerequisite() {
  if (!existsSync(CHROMIUM)) return `chromium is not installed (${CHROMIUM}); install it (tools/bootstrap does) to run the end-to-end tests`;
  if (!existsSync(PROGRAM)) return `${PROGRAM} is not built (cmake --build --preset win)`;
  if (!existsSync(STANDIN_DLL)) return `${STANDIN_DLL} is not built (cmake --build --preset win)`;
  if (!process.env.DISPLAY) return "no X display: set DISPLAY (e.g. Xvfb :N)";
  return null;
}

// Lays the stand-in out in the prefix (the registry once, the DLL every time).
export function installStandin(prefix = E2E_PREFIX) {
  execFileSync(path.join(root, "tools/webview2-standin/install"), [STANDIN_DLL],
               { env: { ...process.env, WINEPREFIX: prefix }, stdio: "inherit" });
}

// The first true value check() gives, asked every `every` ms; fails after `timeout` ms. The
// driver's own checks read memory and ask often; a test's may read the library (a process each).
export async function until(what, check, timeout = 30000, every = 100) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// Windows' light or dark app mode in the prefix, as the system's switch sets it; the program
// reads it again on WM_SETTINGCHANGE "ImmersiveColorSet" (PageHandle.settingChanged).
export function setSystemDark(dark, prefix = E2E_PREFIX) {
  execFileSync(path.join(root, "tools/wine-run"),
               ["reg", "add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", dark ? "0" : "1", "/f"],
               { env: { ...process.env, WINEPREFIX: prefix }, stdio: "ignore" });
}

// Unix ids of the corvanel programs (any .exe whose name starts so) that reach the bridge at this
// address: those it started and those they started again, which inherit its address. Wine names
// each process by its program's path.
export function programsOfBridge(address) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (!environ.includes(`CORVANEL_STANDIN_BRIDGE=${address}`)) continue;
      const program = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
      if (/corvanel[^\\/]*\.exe$/i.test(program)) found.push(Number(entry));
    } catch { /* gone meanwhile, or not ours */ }
  }
  return found;
}

// `program`: the corvanel.exe to start (a copy, for a journey that replaces it).
export async function startProgram({ dataDir, args = [], prefix = E2E_PREFIX, env = {}, timeout = 60000,
                                     program = PROGRAM } = {}) {
  const missing = missingPrerequisite();
  if (missing) throw new Error(missing);
  const wineEnv = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: process.env.WINEDEBUG ?? "-all" };
  installStandin(prefix);
  const bridge = await startBridge({ log: (t) => process.stderr.write(`${t}\n`) });
  const started = performance.now();
  const child = spawn(path.join(root, "tools/wine-run"), [program, ...args], {
    env: {
      ...wineEnv,
      CORVANEL_DATA_DIR: windowsPath(dataDir),
      // Also what tells this bridge's programs (and those they start again) apart.
      CORVANEL_STANDIN_BRIDGE: bridge.address,
      CORVANEL_NO_UPDATE_CHECK: "1",
      // Links the host opens go nowhere: no Linux browser starts during a test.
      WINEDLLOVERRIDES: "mscoree,mshtml=;winebrowser.exe=d",
      ...env,
    },
    stdio: ["ignore", "inherit", "inherit"],
  });
  let exited = null;
  child.on("exit", (code) => { exited = code ?? -1; });
  const client = await until("the program to load the stand-in runtime", () => {
    if (exited !== null) throw new Error(`corvanel.exe ended (${exited}) before loading the runtime`);
    return [...bridge.clients].find((c) => c.pid);
  }, timeout, 25).catch(async (e) => { child.kill("SIGKILL"); await bridge.close(); throw e; });
  return new Program({ bridge, client, child, dataDir, prefix, started, exitedCode: () => exited });
}

class Program {
  constructor({ bridge, client, child, dataDir, prefix, started, exitedCode }) {
    Object.assign(this, { bridge, client, child, dataDir, prefix, started, exitedCode });
  }

  // The program this one started (Restart Now, a restore), once it has loaded the runtime: it
  // shares the bridge, which it reached through the address it inherited.
  async nextStart({ timeout = 90000 } = {}) {
    const client = await until("the program started again to load the stand-in runtime",
      () => [...this.bridge.clients].find((c) => c.pid && c.id > this.client.id), timeout, 25);
    const gone = () => (this.bridge.clients.has(client) ? null : 0);
    return new Program({ bridge: this.bridge, client, child: null, dataDir: this.dataDir,
                         prefix: this.prefix, started: performance.now(), exitedCode: gone });
  }

  get journal() {
    return this.bridge.journal.filter((e) => e.client === undefined || e.client === this.client.id);
  }

  // Resolves with the first journal entry for which match() is true, old or new.
  waitFor(what, match, timeout = 30000) {
    return until(what, () => this.journal.find(match), timeout, 25);
  }

  // The page named `name` once it has posted "ready" (the readies-th time, for a reloaded page);
  // with `besides`, one that none of those handles shows (the same page of another window).
  async page(name, { readies = 1, timeout = 60000, besides = [] } = {}) {
    const view = await until(`${name} to post "ready"`, () => {
      if (this.exitedCode() !== null) throw new Error(`corvanel.exe ended (${this.exitedCode()})`);
      return [...this.client.views.values()].find((v) => v.url.endsWith(`/${name}`) && v.readies >= readies && !v.dead &&
                                                         !besides.some((handle) => handle.view === v));
    }, timeout, 25);
    return new PageHandle(this, view);
  }

  // The main window as the screen shows it: a PNG at `file` (when given), and its pixels with the
  // rectangles of the pages in it.
  async shotWindow(file) {
    const shot = await this.bridge.capture(this.client);
    if (!shot.width) throw new Error("the program has no window with a page to capture");
    const bgra = Buffer.from(shot.bgra, "base64");
    if (file) writeFileSync(file, encodePng(bgra, shot.width, shot.height));
    return { width: shot.width, height: shot.height, bgra, views: shot.views };
  }

  async killBrowser() {
    const pid = this.bridge.browserPid();
    if (!pid) throw new Error("no browser process to kill");
    process.kill(pid, "SIGKILL");
    return pid;
  }

  // Rows of the program's library (read-only, beside the running program): arrays of values.
  rows(sql, params = []) {
    const script = "import json, sqlite3, sys\n" +
      "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n" +
      "print(json.dumps(db.execute(sys.argv[2], json.loads(sys.argv[3])).fetchall()))";
    const out = execFileSync("python3", ["-c", script, path.join(this.dataDir, "library.sqlite"), sql, JSON.stringify(params)]);
    return JSON.parse(out.toString());
  }

  log() {
    const file = path.join(this.dataDir, "logs", "app.log");
    return existsSync(file) ? readFileSync(file, "utf8") : "";
  }

  // Ends this program and any it started, then the bridge they share.
  async close() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      const gone = new Promise((r) => this.child.once("exit", r));
      this.child.kill("SIGKILL");
      await gone;
    }
    const address = this.bridge.address;
    for (const pid of programsOfBridge(address)) {
      try { process.kill(pid, "SIGKILL"); } catch { /* already gone */ }
    }
    await until("the programs it started to end", () => programsOfBridge(address).length === 0, 15000);
    if (!this.bridge.closing) await this.bridge.close();
  }
}

class PageHandle {
  constructor(program, view) {
    this.program = program;
    this.view = view;
  }
  get page() { return this.view.page; }
  // A script in the page (not through the host); its value.
  run(script) { return this.page.evaluate(script); }
  click(selector) { return this.page.click(selector); }
  type(selector, text) { return this.page.fill(selector, text); }
  text(selector) { return this.page.textContent(selector); }
  shot(file) { return this.page.screenshot({ path: file }); }
  // Input through the program's window, as a user's arrives: a click at page coordinates, or a
  // key (virtual-key code, modifiers, the character it types) offered to the host first.
  clickAt(x, y) { this.program.bridge.inject(this.program.client, this.view.id, { kind: "click", x, y }); }
  // notches > 0 scroll down, as turning the wheel towards the user does.
  wheelAt(x, y, notches) {
    this.program.bridge.inject(this.program.client, this.view.id, { kind: "wheel", x, y, delta: -120 * notches });
  }
  key({ vk, ctrl = false, shift = false, alt = false, text = "" }) {
    this.program.bridge.inject(this.program.client, this.view.id, { kind: "key", vk, ctrl, shift, alt, text });
  }
  // A click on a push button of the program's window, by control id (a disabled one ignores it);
  // with `dialog`, of the modal dialog the window has open.
  clickButton(id, { dialog = false } = {}) {
    this.program.bridge.inject(this.program.client, this.view.id, { kind: "button", id, dialog });
  }
  // A menu command of the program's window, by command id, as a pick from its menu bar.
  command(id) { this.program.bridge.inject(this.program.client, this.view.id, { kind: "command", id }); }
  // Text typed into a control of the program's window (or its dialog), by control id, then Enter
  // when asked.
  typeInto(id, text, { enter = false, dialog = false } = {}) {
    this.program.bridge.inject(this.program.client, this.view.id, { kind: "type", id, text, enter, dialog });
  }
  // Files (Linux paths) dropped on the program's window, as from a file manager.
  dropFiles(paths) {
    this.program.bridge.inject(this.program.client, this.view.id,
                               { kind: "drop", paths: paths.map(windowsPath) });
  }
  // A click on a control of the program's window, by control id: on a list view's row, or at
  // a point given as fractions of the control's width and height.
  clickControl(id, { row, fx = 0.5, fy = 0.5, dialog = false } = {}) {
    const event = { kind: "clickControl", id, fx, fy, dialog };
    if (row !== undefined) event.row = row;
    this.program.bridge.inject(this.program.client, this.view.id, event);
  }
  // WM_SETTINGCHANGE for `area` to the program's window, as Windows sends when a setting changes.
  settingChanged(area) { this.program.bridge.inject(this.program.client, this.view.id, { kind: "settingChange", area }); }
}

// ---- A plain 8-bit RGB PNG from BGRA pixels ----------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
export function encodePng(bgra, width, height) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const s = (y * width + x) * 4, d = row + 1 + x * 3;
      raw[d] = bgra[s + 2]; raw[d + 1] = bgra[s + 1]; raw[d + 2] = bgra[s];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}
