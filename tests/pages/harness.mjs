// The page tests' host stand-in: headless Debian chromium driven by playwright-core, the pages
// served from the program's own asset table (dumped by page-assets), the bridge script injected
// as the host injects it, and every posted message collected as the host would receive it.
// Given checkMessage (a message as the host receives it, {handler, body}, and the address of the
// page that posted it, to a list of problems), each message is checked as it arrives, so clearing
// the collected ones lets none escape.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

export const ORIGIN = "https://corvanel.localhost/";
// The asset table's MIME types by extension (tools/pack_web_assets.py).
const MIME = {
  ".md": "text/plain; charset=utf-8", ".css": "text/css; charset=utf-8",
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".png": "image/png",
};
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
// playwright-core is a package of tools/ (installed by tools/bootstrap).
const { chromium } = createRequire(path.join(root, "tools/package.json"))("playwright-core");
const tool = process.env.CORVANEL_PAGE_ASSETS ?? path.join(root, "build/native/tools/page-assets/page-assets");

export async function startHost({ sessionFiles = {}, checkMessage = null } = {}) {
  const assets = mkdtempSync(path.join(tmpdir(), "corvanel-pages-"));
  execFileSync(tool, ["dump", assets]);
  const bridge = execFileSync(tool, ["bridge"]).toString();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext();  // a fresh profile each time
  const messages = [];
  const protocolErrors = [];
  await context.exposeBinding("__hostReceive", ({ frame }, message) => {
    if (checkMessage) protocolErrors.push(...checkMessage(message, frame.url()));
    messages.push({ frameUrl: frame.url(), message });
  });
  // WebView2's window.chrome.webview, which only the top document of our origin gets.
  await context.addInitScript(() => {
    if (window.top === window && location.origin === "https://corvanel.localhost") {
      window.chrome = { webview: { postMessage: (m) => window.__hostReceive(JSON.parse(JSON.stringify(m))) } };
    }
  });
  await context.addInitScript({ content: bridge });
  await context.route(`${ORIGIN}**`, async (route) => {
    const url = new URL(route.request().url());
    const rel = decodeURIComponent(url.pathname.slice(1));
    if (rel.startsWith("session/")) {
      const body = sessionFiles[rel.slice("session/".length)];
      if (body === undefined) return route.fulfill({ status: 404, body: "Not found" });
      return route.fulfill({ status: 200, body, headers: {
        "Content-Type": "text/html; charset=utf-8",
        "Content-Security-Policy": "sandbox",
        "X-Content-Type-Options": "nosniff" } });
    }
    const file = path.join(assets, rel);
    if (!rel || !existsSync(file)) return route.fulfill({ status: 404, body: "Not found" });
    // The headers the asset server sends with an embedded file.
    return route.fulfill({ status: 200, body: readFileSync(file), headers: {
      "Content-Type": MIME[path.extname(rel)] ?? "application/octet-stream",
      "Cache-Control": "no-cache",
      "Access-Control-Allow-Origin": ORIGIN.slice(0, -1) } });
  });
  const page = await context.newPage();
  return {
    page, messages,
    // Problems checkMessage found in every message so far, cleared or not.
    protocolErrors,
    clear() {
      messages.length = 0;
    },
    // Fails when a checked message broke the protocol and the test did not take the problems.
    async close() {
      await browser.close();
      rmSync(assets, { recursive: true, force: true });
      if (protocolErrors.length) throw new Error(`messages outside the protocol:\n${protocolErrors.join("\n")}`);
    },
  };
}
