// The stand-in runtime's far side: headless chromium driven by playwright-core, one browser
// context and page per controller of the DLL (EmbeddedBrowserWebView.dll), over a loopback TCP
// connection in JSON lines ({"op": ...} from the DLL, {"ev": ...} to it).
//
// What the program asks of a real runtime maps onto chromium like this:
//   document-start scripts      context.addInitScript, before the page's own scripts
//   chrome.webview.postMessage  a binding on the top document; arrives as WebMessageReceived
//   ExecuteScript               Runtime.evaluate by value; its JSON (or "null") is the result
//   resource filter             every request matching a filter goes to the host's handler,
//                               whose response is served byte for byte
//   NavigationStarting          top-level navigation requests wait for the host; a cancel aborts
//   NewWindowRequested          a popup's navigation is stopped and handed to the host
//   IsUserInitiated             chromium's own word on a user gesture behind the navigation
//                               (Network.requestWillBeSent) or the popup (Page.windowOpen)
//   process failure             the browser going away (or a page crashing); Reload on such a
//                               view makes its page again in a fresh browser
//   painting                    a CDP screencast (JPEG, at most FRAME_RATE a second) the DLL
//                               paints into its window; mouse, wheel and keys come back as CDP
//                               input events
//
// Run alone (tools/run does): node bridge.mjs [--port-file FILE]; writes "PORT:TOKEN" (the value
// of CORVANEL_STANDIN_BRIDGE for the program) to FILE, prints the port and runs until it is
// stopped (SIGTERM or SIGINT). Tests use startBridge() through driver.mjs.
import { randomBytes } from "node:crypto";
import { EventEmitter } from "node:events";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import net from "node:net";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const { chromium } = createRequire(path.join(root, "tools/package.json"))("playwright-core");

export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const FRAME_RATE = 15;
const BROWSER_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

// WebView2 gives the top document window.chrome.webview; the binding behind it is ours.
const WEBVIEW_OBJECT = `(() => {
  if (window.top !== window) return;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(m) { window.__standinPost(JSON.stringify(m === undefined ? null : m)); },
    addEventListener() {}, removeEventListener() {},
  };
})();`;

export async function startBridge(options = {}) {
  const bridge = new Bridge(options);
  await bridge.start();
  return bridge;
}

// WebView2's filter: "*" stands for any run of characters.
function filterPattern(uri) {
  const escaped = uri.replace(/[.+?^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*");
  return new RegExp(`^${escaped}$`);
}

// How long a navigation waits for chromium's word on its user gesture, which travels on another
// session than the request; without it the navigation counts as the page's own.
const GESTURE_WAIT_MS = 1000;

function parseHeaders(text) {
  const headers = {};
  for (const line of String(text ?? "").split(/\r?\n/)) {
    const colon = line.indexOf(":");
    if (colon > 0) headers[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
  }
  return headers;
}

// DOM key names for the virtual keys a page reads by name.
const KEY_NAMES = {
  8: "Backspace", 9: "Tab", 13: "Enter", 16: "Shift", 17: "Control", 18: "Alt", 27: "Escape",
  32: " ", 33: "PageUp", 34: "PageDown", 35: "End", 36: "Home", 37: "ArrowLeft", 38: "ArrowUp",
  39: "ArrowRight", 40: "ArrowDown", 45: "Insert", 46: "Delete",
};
function keyName(vk, modifiers) {
  if (KEY_NAMES[vk]) return KEY_NAMES[vk];
  if (vk >= 0x70 && vk <= 0x87) return `F${vk - 0x6f}`;
  if (vk >= 0x30 && vk <= 0x39) return String.fromCharCode(vk);
  if (vk >= 0x41 && vk <= 0x5a) {
    const letter = String.fromCharCode(vk);
    return modifiers & 8 ? letter : letter.toLowerCase();
  }
  return "Unidentified";
}

class Client {
  constructor(bridge, socket, id) {
    this.bridge = bridge;
    this.socket = socket;
    this.id = id;
    this.pid = 0;
    this.views = new Map();
  }
  send(message) {
    if (!this.socket.destroyed) this.socket.write(JSON.stringify(message) + "\n");
  }
}

class Bridge extends EventEmitter {
  // journal: keep what crossed the boundary (tests read it); a long session under tools/run
  // does without, since scripts carry whole chapters.
  constructor({ executablePath = CHROMIUM, log = () => {}, journal = true } = {}) {
    super();
    this.executablePath = executablePath;
    this.log = log;
    this.keepJournal = journal;
    this.clients = new Set();
    this.pending = new Map();  // answers the DLL owes: id -> resolve
    this.nextId = 1;
    this.journal = [];
    this.closing = false;
    // Only the DLL started with this token may drive the browser (which runs unsandboxed): any
    // local process can reach a loopback port.
    this.token = randomBytes(16).toString("hex");
  }

  // What CORVANEL_STANDIN_BRIDGE holds for the DLL: "PORT:TOKEN".
  get address() {
    return `${this.port}:${this.token}`;
  }

  async start() {
    this.browser = await this.launch();
    this.server = net.createServer((socket) => this.attach(socket));
    await new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(0, "127.0.0.1", resolve);
    });
    this.port = this.server.address().port;
  }

  async launch() {
    const browser = await chromium.launch({ executablePath: this.executablePath, args: BROWSER_ARGS });
    browser.on("disconnected", () => this.browserGone(browser));
    return browser;
  }

  // The browser process: the child of this process that runs chromium without a --type.
  browserPid() {
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        if (ppid !== process.pid) continue;
        const cmdline = readFileSync(`/proc/${entry}/cmdline`, "utf8");
        if (/chrom/.test(cmdline) && !cmdline.includes("--type=")) return Number(entry);
      } catch { /* gone meanwhile */ }
    }
    return 0;
  }

  note(entry) {
    entry.t = performance.now();
    if (this.keepJournal) this.journal.push(entry);
    this.emit("journal", entry);
    return entry;
  }

  attach(socket) {
    socket.setNoDelay(true);
    const client = new Client(this, socket, this.nextId++);
    this.clients.add(client);
    let buffer = "";
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 1);
        let message;
        try { message = JSON.parse(line); } catch { continue; }
        if (!client.pid) {
          if (message.op !== "hello" || message.token !== this.token || !message.pid) {
            socket.destroy();
            return;
          }
        }
        this.handle(client, message).catch((e) => this.log(`standin: ${message.op}: ${e.message}`));
      }
    });
    socket.on("error", () => {});
    socket.on("close", () => {
      this.clients.delete(client);
      for (const [id, waiting] of this.pending) if (waiting.client === client) this.answer(id, {});
      for (const view of client.views.values()) view.context?.close().catch(() => {});
      client.views.clear();
      this.emit("clientGone", client);
    });
  }

  ask(client, event) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, { resolve, client });
      client.send({ ...event, req: id, nav: id });
    });
  }
  answer(id, reply) {
    const waiting = this.pending.get(id);
    if (!waiting) return;
    this.pending.delete(id);
    waiting.resolve(reply);
  }

  async handle(client, m) {
    if (m.op === "hello") {
      this.note({ kind: "hello", client: client.id, pid: m.pid, userDataFolder: m.userDataFolder });
      client.pid = m.pid;
      this.emit("client", client);
      return;
    }
    if (m.op === "resource" || m.op === "newWindow") return this.answer(m.req, m);
    if (m.op === "navigation") return this.answer(m.nav, m);
    if (m.op === "ack") {
      this.note({ kind: "ack", client: client.id, what: m.what, id: m.id, hr: m.hr });
      return;
    }
    if (m.op === "captured") return this.answer(m.id, m);
    if (m.op === "accelerator") {
      this.note({ kind: "accelerator", client: client.id, view: m.view, keyKind: m.kind, vk: m.vk, handled: m.handled });
      return;
    }
    if (m.op === "create") return this.createView(client, m);
    const view = client.views.get(m.view);
    if (!view) {
      if (m.op === "execute") client.send({ ev: "result", call: m.call, error: "no page" });
      return;
    }
    // A view's operations run in the order the host made them: a script added before Navigate
    // must be in place when the document starts.
    const previous = view.chain ?? view.setup;
    view.chain = previous.catch(() => {}).then(() => this.perform(client, view, m));
    return view.chain;
  }

  async perform(client, view, m) {
    switch (m.op) {
      case "addScript":
        view.scripts.push(m.source);
        if (!view.dead) await view.context.addInitScript({ content: m.source });
        return;
      case "addFilter":
        view.filters.push(filterPattern(m.uri));
        return;
      case "navigate":
        view.url = m.uri;
        this.note({ kind: "navigate", client: client.id, view: view.id, uri: m.uri });
        if (!view.dead) view.page.goto(m.uri).catch(() => {});
        return;
      case "execute":
        return this.execute(client, view, m);
      case "reload":
        this.note({ kind: "reload", client: client.id, view: view.id });
        if (view.dead) {
          await this.makePage(client, view);
          view.page.goto(view.url).catch(() => {});
        } else {
          view.page.reload().catch(() => {});
        }
        return;
      case "bounds":
        view.width = m.width;
        view.height = m.height;
        return this.resize(view);
      case "visible":
        view.visible = m.visible;
        return view.visible ? this.startCast(view) : this.stopCast(view);
      case "background":
        view.background = { r: m.r, g: m.g, b: m.b, a: m.a / 255 };
        if (!view.dead) {
          await view.cdp.send("Emulation.setDefaultBackgroundColorOverride", { color: view.background });
        }
        return;
      case "input":
        return this.input(view, m);
      case "close":
        client.views.delete(view.id);
        view.closed = true;
        await view.context?.close().catch(() => {});
        return;
    }
  }

  async createView(client, m) {
    const view = {
      id: m.view, client, width: m.width, height: m.height, visible: false, casting: false,
      scripts: [], filters: [], url: "", readies: 0, dead: false, closed: false,
    };
    client.views.set(view.id, view);
    view.setup = this.makePage(client, view);
    try {
      await view.setup;
      client.send({ ev: "created", view: view.id });
    } catch (e) {
      client.send({ ev: "created", view: view.id, error: e.message });
    }
  }

  async makePage(client, view) {
    await this.relaunching;
    view.context?.close().catch(() => {});  // a crashed page's, or one of a browser now gone
    const context = await this.browser.newContext({
      viewport: { width: Math.max(view.width, 1), height: Math.max(view.height, 1) },
      deviceScaleFactor: 1,
    });
    view.context = context;
    await context.exposeBinding("__standinPost", ({ frame }, json) => {
      if (frame === view.page?.mainFrame()) this.deliver(client, view, json);
    });
    await context.addInitScript({ content: WEBVIEW_OBJECT });
    for (const source of view.scripts) await context.addInitScript({ content: source });
    await context.route("**/*", (route, request) => this.route(client, view, route, request));
    const page = await context.newPage();
    view.page = page;
    // Any later page of this context is a popup of ours.
    context.on("page", (popup) => {
      if (popup !== view.page) this.watchPopup(client, view, popup);
    });
    view.dead = false;
    page.on("crash", () => this.pageGone(client, view, page));
    view.cdp = await context.newCDPSession(page);
    view.cdp.on("Page.screencastFrame", (frame) => this.frame(client, view, frame));
    await this.watchGestures(view);
    if (view.background) {
      await view.cdp.send("Emulation.setDefaultBackgroundColorOverride", { color: view.background });
    }
    view.casting = false;
    await this.startCast(view);
  }

  // Chromium says on the page's own session whether a user's gesture started each top-level
  // document request and each window the page opens; the answers wait here, by address, for the
  // request the route sees.
  async watchGestures(view) {
    view.gestures = new Map();
    view.popupGestures = new Map();
    const { frameTree } = await view.cdp.send("Page.getFrameTree");
    view.cdp.on("Network.requestWillBeSent", (e) => {
      if (e.type !== "Document" || e.frameId !== frameTree.frame.id) return;
      view.gestures.set(e.request.url + (e.request.urlFragment ?? ""), !!e.hasUserGesture);
    });
    view.cdp.on("Page.windowOpen", (e) => view.popupGestures.set(e.url, !!e.userGesture));
    // Only the events are wanted, no bodies kept for later requests.
    await view.cdp.send("Network.enable", { maxTotalBufferSize: 0, maxResourceBufferSize: 0 });
    await view.cdp.send("Page.enable");
  }

  async userInitiated(view, gestures, url) {
    const end = performance.now() + GESTURE_WAIT_MS;
    while (!gestures.has(url) && !view.dead && performance.now() < end) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    const user = gestures.get(url) ?? false;
    gestures.delete(url);
    return user;
  }

  deliver(client, view, json) {
    const seq = this.nextId++;
    let body = null;
    try { body = JSON.parse(json)?.body ?? null; } catch { /* not ours to judge */ }
    if (body && body.type === "ready") view.readies += 1;
    this.note({ kind: "message", client: client.id, view: view.id, seq, json, body });
    client.send({ ev: "message", view: view.id, json, seq });
  }

  async execute(client, view, m) {
    const entry = this.note({ kind: "script", client: client.id, view: view.id, call: m.call,
                              source: m.source, completion: m.completion });
    if (view.dead) {
      client.send({ ev: "result", call: m.call, error: "browser process gone" });
      return;
    }
    let json = "null";
    try {
      const { result, exceptionDetails } = await view.cdp.send("Runtime.evaluate", {
        expression: m.source, returnByValue: true, awaitPromise: false,
      });
      // A throwing script gives null, as WebView2's ExecuteScript does.
      if (!exceptionDetails && result.value !== undefined) json = JSON.stringify(result.value);
    } catch (e) {
      client.send({ ev: "result", call: m.call, error: e.message });
      return;
    }
    entry.json = json;
    entry.done = performance.now();
    client.send({ ev: "result", call: m.call, json });
  }

  async route(client, view, route, request) {
    const url = request.url();
    let frame = null;
    try { frame = request.frame(); } catch { /* a worker's request */ }
    if (request.isNavigationRequest() && frame && frame.page() !== view.page) {
      // A popup: the host decides, and no second window ever stays open.
      await route.abort("aborted");
      // Gone before the host hears of it, so no one sees a second window once it has answered.
      await frame.page().close().catch(() => {});
      return this.newWindow(client, view, url);
    }
    if (request.isNavigationRequest() && frame === view.page.mainFrame()) {
      const userInitiated = await this.userInitiated(view, view.gestures, url);
      const { cancel } = await this.ask(client, { ev: "navigationStarting", view: view.id, uri: url, userInitiated });
      this.note({ kind: "navigationStarting", client: client.id, view: view.id, uri: url, userInitiated,
                  cancel: !!cancel });
      if (cancel) return route.abort("aborted");
    }
    if (view.filters.some((f) => f.test(url))) {
      const answer = await this.ask(client, { ev: "resource", view: view.id, uri: url, method: request.method() });
      this.note({ kind: "resource", client: client.id, view: view.id, uri: url, status: answer.status ?? null,
                  bytes: answer.body ? Buffer.byteLength(answer.body, "base64") : 0 });
      if (answer.status !== undefined) {
        return route.fulfill({
          status: answer.status, headers: parseHeaders(answer.headers),
          body: Buffer.from(answer.body ?? "", "base64"),
        }).catch(() => {});
      }
    }
    return route.continue().catch(() => {});
  }

  watchPopup(client, view, page) {
    // A popup opened without an address never navigates; it is handed over as it stands.
    setTimeout(async () => {
      if (page.isClosed()) return;
      const url = page.url();
      await page.close().catch(() => {});
      this.newWindow(client, view, url);
    }, 1000);
  }

  async newWindow(client, view, url) {
    const userInitiated = await this.userInitiated(view, view.popupGestures, url);
    const { handled } = await this.ask(client, { ev: "newWindow", view: view.id, uri: url, userInitiated });
    this.note({ kind: "newWindow", client: client.id, view: view.id, uri: url, userInitiated, handled: !!handled });
  }

  frame(client, view, { data, sessionId }) {
    if (!view.closed) client.send({ ev: "frame", view: view.id, data });
    const wait = Math.max(0, (view.lastFrame ?? 0) + 1000 / FRAME_RATE - performance.now());
    view.lastFrame = performance.now() + wait;
    setTimeout(() => view.cdp.send("Page.screencastFrameAck", { sessionId }).catch(() => {}), wait);
  }

  async startCast(view) {
    if (view.casting || view.dead || !view.visible || view.width < 1 || view.height < 1) return;
    view.casting = true;
    await view.cdp.send("Page.startScreencast", {
      format: "jpeg", quality: 85, maxWidth: view.width, maxHeight: view.height,
    }).catch(() => { view.casting = false; });
  }

  async stopCast(view) {
    if (!view.casting || view.dead) return;
    view.casting = false;
    await view.cdp.send("Page.stopScreencast").catch(() => {});
  }

  async resize(view) {
    if (view.dead || view.width < 1 || view.height < 1) return;
    await view.page.setViewportSize({ width: view.width, height: view.height });
    // A new cast at the new size sends a fresh frame at once.
    await this.stopCast(view);
    await this.startCast(view);
  }

  async input(view, m) {
    if (view.dead) return;
    const cdp = view.cdp;
    const modifiers = m.modifiers ?? 0;
    if (m.type === "mouse") {
      if (m.action === "move") {
        // Only the latest move matters while one is on its way.
        view.move = m;
        if (view.moving) return;
        view.moving = true;
        while (view.move) {
          const at = view.move;
          view.move = null;
          await cdp.send("Input.dispatchMouseEvent", {
            type: "mouseMoved", x: at.x, y: at.y, modifiers, button: at.button,
          }).catch(() => {});
        }
        view.moving = false;
        return;
      }
      await cdp.send("Input.dispatchMouseEvent", {
        type: m.action === "down" ? "mousePressed" : "mouseReleased",
        x: m.x, y: m.y, button: m.button, clickCount: 1, modifiers,
      });
    } else if (m.type === "wheel") {
      await cdp.send("Input.dispatchMouseEvent", { type: "mouseWheel", x: m.x, y: m.y, deltaX: 0, deltaY: m.dy, modifiers });
    } else if (m.type === "key") {
      if (m.action === "char") {
        await cdp.send("Input.dispatchKeyEvent", { type: "char", text: m.text, unmodifiedText: m.text, modifiers });
      } else {
        await cdp.send("Input.dispatchKeyEvent", {
          type: m.action === "down" ? "rawKeyDown" : "keyUp",
          windowsVirtualKeyCode: m.vk, key: keyName(m.vk, modifiers), modifiers,
        });
      }
    }
  }

  failView(client, view, kind) {
    if (view.dead || view.closed) return;
    view.dead = true;
    view.casting = false;
    this.note({ kind: "processFailed", client: client.id, view: view.id, failure: kind });
    client.send({ ev: "processFailed", view: view.id, kind });
  }

  pageGone(client, view, page) {
    if (view.page === page) this.failView(client, view, 1);  // the renderer exited
  }

  browserGone(browser) {
    if (this.closing || browser !== this.browser) return;
    for (const client of this.clients) {
      for (const view of client.views.values()) this.failView(client, view, 0);  // the browser exited
    }
    this.relaunching = this.launch().then((b) => { this.browser = b; });
  }

  // Test helpers: a picture of the client's main window, and input through its windows.
  async capture(client) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, { resolve, client });
      client.send({ ev: "capture", id });
    });
  }
  inject(client, view, input) {
    client.send({ ev: "input", view, ...input });
  }

  async close() {
    this.closing = true;
    for (const client of this.clients) client.socket.destroy();
    await new Promise((resolve) => this.server?.close(resolve));
    await this.browser?.close().catch(() => {});
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const portFile = process.argv.indexOf("--port-file");
  const bridge = await startBridge({ log: (text) => console.error(text), journal: false });
  if (portFile > 0) writeFileSync(process.argv[portFile + 1], `${bridge.address}\n`, { mode: 0o600 });
  console.log(`port ${bridge.port}`);
  const stop = () => bridge.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
