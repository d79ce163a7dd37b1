// The stand-in's far side drives a browser that runs unsandboxed, on a loopback port any local
// process can reach: only a connection that opens with the program's token may use it.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import net from "node:net";
import { test } from "node:test";

import { CHROMIUM, startBridge } from "../../tools/webview2-standin/bridge.mjs";

test("a connection without the program's token is dropped before it can make a page", { timeout: 30000 }, async () => {
  if (!existsSync(CHROMIUM)) assert.fail(`chromium is not installed (${CHROMIUM})`);
  const bridge = await startBridge();
  try {
    for (const first of [
      { op: "create", view: 1, width: 100, height: 100 },
      { op: "hello", pid: 7, token: "0".repeat(32) },
      { op: "hello", pid: 7 },
    ]) {
      const socket = net.connect(bridge.port, "127.0.0.1");
      await new Promise((r) => socket.on("connect", r));
      let answered = "";
      socket.on("data", (d) => { answered += d; });
      socket.write(`${JSON.stringify(first)}\n${JSON.stringify({ op: "create", view: 1, width: 100, height: 100 })}\n`);
      await new Promise((r) => socket.on("close", r));
      assert.equal(answered, "", JSON.stringify(first));
    }
    assert.equal(bridge.clients.size, 0);
    assert.deepEqual(bridge.journal, []);
  } finally {
    await bridge.close();
  }
});

// WebView2's IsUserInitiated, which the host needs before it hands an address to the browser: a
// page that navigates or opens a window by itself (a refresh in stored HTML, a script) is told
// from a user's click. The test plays the host: it serves one page of its origin and refuses
// every other address, so nothing leaves the machine.
test("a user's click is told from a page that navigates or opens a window by itself", { timeout: 60000 }, async () => {
  if (!existsSync(CHROMIUM)) assert.fail(`chromium is not installed (${CHROMIUM})`);
  const origin = "https://corvanel.localhost/";
  const page = `<!doctype html><meta http-equiv="refresh" content="1;url=https://example.org/refreshed">
    <a href="https://example.org/clicked" style="position:fixed;left:0;top:0;width:200px;height:100px">a</a>
    <button onclick="window.open('https://example.org/popup')"
       style="position:fixed;left:0;top:150px;width:200px;height:100px">b</button>`;
  const bridge = await startBridge();
  const socket = net.connect(bridge.port, "127.0.0.1");
  try {
    await new Promise((r) => socket.on("connect", r));
    const send = (message) => socket.write(`${JSON.stringify(message)}\n`);
    let buffer = "", call = 0;
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      buffer += chunk;
      for (let end; (end = buffer.indexOf("\n")) >= 0; buffer = buffer.slice(end + 1)) {
        const event = JSON.parse(buffer.slice(0, end));
        if (event.ev === "navigationStarting") {
          send({ op: "navigation", nav: event.nav, cancel: event.uri !== `${origin}page.html` });
        } else if (event.ev === "newWindow") {
          send({ op: "newWindow", req: event.req, handled: true });
        } else if (event.ev === "resource") {
          send({ op: "resource", req: event.req, status: 200, reason: "OK",
                 headers: "Content-Type: text/html", body: Buffer.from(page).toString("base64") });
        }
      }
    });
    const asked = async (kind, uri) => {
      const end = Date.now() + 15000;
      for (;;) {
        const entry = bridge.journal.find((e) => e.kind === kind && e.uri === uri);
        if (entry) return entry.userInitiated;
        if (Date.now() > end) assert.fail(`no ${kind} for ${uri}: ${JSON.stringify(bridge.journal)}`);
        await new Promise((r) => setTimeout(r, 25));
      }
    };
    const click = (x, y) => {
      for (const action of ["down", "up"]) send({ op: "input", view: 1, type: "mouse", action, x, y, button: "left" });
    };

    send({ op: "hello", pid: 7, token: bridge.token });
    send({ op: "create", view: 1, width: 400, height: 300 });
    send({ op: "addFilter", view: 1, uri: `${origin}*` });
    send({ op: "navigate", view: 1, uri: `${origin}page.html` });
    assert.equal(await asked("navigationStarting", "https://example.org/refreshed"), false);

    click(50, 50);
    assert.equal(await asked("navigationStarting", "https://example.org/clicked"), true);
    send({ op: "execute", view: 1, call: ++call, source: "location.href = 'https://example.org/scripted'; 1" });
    assert.equal(await asked("navigationStarting", "https://example.org/scripted"), false);

    click(50, 200);
    assert.equal(await asked("newWindow", "https://example.org/popup"), true);
    send({ op: "execute", view: 1, call: ++call, source: "window.open('https://example.org/opened'); 1" });
    assert.equal(await asked("newWindow", "https://example.org/opened"), false);
  } finally {
    socket.destroy();
    await bridge.close();
  }
});
