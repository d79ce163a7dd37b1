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
