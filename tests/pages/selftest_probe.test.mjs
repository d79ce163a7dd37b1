// The self-test's web-view probe against the real pages: the exact scripts the program runs
// (printed by page-assets from the program's own texts) must find a rendered chapter in the
// reader and every rendering feature in the viewer.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { ORIGIN, startHost } from "./harness.mjs";
import { pageMessageErrors } from "./page_messages.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const tool = process.env.CORVANEL_PAGE_ASSETS ?? path.join(root, "build/native/tools/page-assets/page-assets");
const scripts = JSON.parse(execFileSync(tool, ["probe"]).toString());

const until = async (check, tries = 250) => {
  for (let i = 0; i < tries && !(await check()); i++) await new Promise((r) => setTimeout(r, 20));
  return check();
};

describe("self-test probe scripts", () => {
  let host;
  const bodies = (handler) => host.messages.map((m) => m.message).filter((m) => m.handler === handler).map((m) => m.body);
  const open = async (name, handler) => {
    host.clear();
    await host.page.goto(ORIGIN + name);
    assert.ok(await until(() => bodies(handler).some((b) => b.type === "ready")), `${name} posted ready`);
  };

  before(async () => {
    host = await startHost({ checkMessage: pageMessageErrors });
  });
  after(async () => {
    await host.close();
  });
  afterEach(() => {
    assert.deepEqual(host.protocolErrors.splice(0), [], "messages outside the protocol tables");
  });

  test("the reader renders the sample chapter: one verse span and its highlight", async () => {
    await open("reader.html", "reader");
    const answer = await host.page.evaluate(scripts.reader);
    const [spans, highlighted, ...rest] = answer.split(",").map(Number);
    assert.deepEqual(rest, [], answer);
    assert.ok(spans >= 1, `verse spans in ${answer}`);
    assert.ok(highlighted >= 1, `hl- elements in ${answer}`);
    assert.equal(await host.page.locator("span.v.hl-yellow").count(), 1, "the yellow highlight is applied");
    assert.deepEqual(bodies("reader").filter((b) => b.type === "jsError"), []);
  });

  test("the viewer draws the probe document: Mermaid, map, image, reference link and table", async () => {
    await open("viewer.html", "viewer");
    await host.page.evaluate(scripts.viewerRender);
    assert.ok(await until(() => bodies("viewer").some((b) => b.type === "rendered")), "rendered was posted");
    // Counted at once, as the program counts: the page posts "rendered" after its diagrams.
    const counts = (await host.page.evaluate(scripts.viewerCount)).split(",").map(Number);
    assert.equal(counts.length, 5, String(counts));
    const [mermaid, map, img, ref, table] = counts;
    assert.ok(mermaid >= 1 && img >= 1 && ref >= 1 && table >= 1,
              `mermaid,map,img,ref,table = ${counts}`);
    assert.equal(map, 1, "the one drawn map, not its hidden text fallback as well");
    assert.deepEqual(bodies("viewer").filter((b) => b.type === "jsError"), []);
  });

  test("a map the viewer could not draw counts as none, though its text fallback stands", async () => {
    await open("viewer.html", "viewer");
    await host.page.evaluate(() => { window.L = undefined; });
    await host.page.evaluate(scripts.viewerRender);
    assert.ok(await until(() => bodies("viewer").some((b) => b.type === "rendered")), "rendered was posted");
    assert.equal(await host.page.locator(".map-fallback").count(), 1, "the fallback is shown instead");
    const [, map] = (await host.page.evaluate(scripts.viewerCount)).split(",").map(Number);
    assert.equal(map, 0);
  });
});
