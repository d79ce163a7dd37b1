// Whole-program figures under the stand-in WebView2 runtime (win build, chromium, an X display):
//   DISPLAY=:N node tools/bench/webview-standin.mjs [RUNS] [SHOT.png]
// - start to ready: from starting corvanel.exe on an empty data folder to the reader page's
//   "ready" reaching the stand-in (median of RUNS starts, default 3; Wine's own start included);
// - script round trip: one WebViewHost::eval_with_result call to its completion, in the probe
//   program (median of 50, one after another);
// SHOT.png, when given, gets the main window of the last start.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { startBridge } from "../webview2-standin/bridge.mjs";
import { E2E_PREFIX, installStandin, startProgram, windowsPath } from "../webview2-standin/driver.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const runs = Number(process.argv[2] ?? 3);
const shot = process.argv[3];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const toReady = [];
for (let i = 0; i < runs; i++) {
  const dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-bench-"));
  const program = await startProgram({ dataDir });
  await program.page("reader.html");
  const ready = program.journal.find((e) => e.kind === "message" && e.body?.type === "ready");
  toReady.push(ready.t - program.started);
  if (shot && i === runs - 1) {
    await new Promise((r) => setTimeout(r, 500));
    await program.shotWindow(shot);
  }
  await program.close();
  rmSync(dataDir, { recursive: true, force: true });
}
console.log(`start to reader ready: median ${median(toReady).toFixed(0)} ms of ${runs} (${toReady.map((t) => t.toFixed(0)).join(", ")})`);

installStandin(E2E_PREFIX);
const bridge = await startBridge();
const dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-bench-"));
const probe = spawn(path.join(root, "tools/wine-run"),
                    [path.join(root, "build/win/tools/webview2-standin/standin_host_probe.exe"), "50"],
                    { env: { ...process.env, WINEPREFIX: E2E_PREFIX, CORVANEL_STANDIN_BRIDGE: bridge.address,
                             CORVANEL_DATA_DIR: windowsPath(dataDir) },
                      stdio: ["ignore", "pipe", "inherit"] });
let out = "";
probe.stdout.on("data", (d) => { out += d; });
await new Promise((r) => probe.on("exit", r));
await bridge.close();
rmSync(dataDir, { recursive: true, force: true });
const trips = out.trim().split("\n").map((l) => JSON.parse(l)).find((l) => l.event === "roundTrips");
if (!trips) throw new Error(`the probe gave no figures: ${out}`);
console.log(`host script round trip: median ${trips.medianMs.toFixed(2)} ms of ${trips.count} (max ${trips.maxMs.toFixed(2)} ms; goal <= 5 ms)`);
