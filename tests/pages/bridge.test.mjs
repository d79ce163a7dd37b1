import assert from "node:assert/strict";
import { test } from "node:test";
import { ORIGIN, startHost } from "./harness.mjs";
import { pageMessageErrors } from "./page_messages.mjs";

const until = async (check) => {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 20));
};

test("each page posts ready through the bridge under its own handler", async () => {
  const host = await startHost({ checkMessage: pageMessageErrors });
  try {
    for (const [page, handler] of [["reader.html", "reader"], ["viewer.html", "viewer"]]) {
      host.messages.length = 0;
      await host.page.goto(ORIGIN + page);
      await until(() => host.messages.length > 0);
      assert.deepEqual(host.messages.map((m) => m.message), [{ handler, body: { type: "ready" } }]);
    }
  } finally {
    await host.close();
  }
});

test("the bridge reports uncaught errors and context menus with the documented bodies", async () => {
  const host = await startHost({ checkMessage: pageMessageErrors });
  try {
    await host.page.goto(ORIGIN + "reader.html");
    await host.page.evaluate(() => {
      document.getElementById("content").innerHTML =
        '<span class="v" data-ref="JHN.3.16">For God so loved</span>' +
        '<a href="https://example.org/x"><img id="pic" src="vendor/leaflet/images/layers.png"></a>' +
        "<textarea id=t></textarea>";
      setTimeout(() => { throw new Error("boom"); });
    });
    await until(() => host.messages.some((m) => m.message.body.type === "jsError"));
    const error = host.messages.find((m) => m.message.body.type === "jsError").message;
    assert.equal(error.handler, "reader");
    assert.match(error.body.message, /boom/);
    assert.equal(typeof error.body.line, "number");

    host.messages.length = 0;
    await host.page.evaluate(() => {
      const verse = document.querySelector("span.v");
      getSelection().selectAllChildren(verse);
    });
    await host.page.click("span.v", { button: "right" });
    await host.page.click("#pic", { button: "right" });
    await host.page.click("#t", { button: "right" });
    const menus = () => host.messages.filter((m) => m.message.handler === "host");
    await until(() => menus().length >= 2);
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(menus().map((m) => m.message), [
      { handler: "host", body: { type: "contextMenu", hasSelection: true, href: null, img: null, verse: "JHN.3.16" } },
      { handler: "host", body: { type: "contextMenu", hasSelection: true, href: "https://example.org/x",
        img: ORIGIN + "vendor/leaflet/images/layers.png", verse: null } },
    ]);
  } finally {
    await host.close();
  }
});

test("a page served from session/ cannot reach the bridge", async () => {
  const evil = "<script>try { window.webkit.messageHandlers.reader.postMessage({type:'stolen'}); } catch (e) {}" +
    "try { window.chrome.webview.postMessage({handler:'reader', body:{type:'stolen'}}); } catch (e) {}" +
    "try { parent.webkit.messageHandlers.reader.postMessage({type:'stolen'}); } catch (e) {}</script>";
  const host = await startHost({ sessionFiles: { "1/evil.html": evil }, checkMessage: pageMessageErrors });
  try {
    await host.page.goto(ORIGIN + "session/1/evil.html");
    await host.page.goto(ORIGIN + "reader.html");
    await host.page.evaluate((src) => {
      const frame = document.createElement("iframe");
      frame.src = src;
      document.body.appendChild(frame);
    }, ORIGIN + "session/1/evil.html");
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(host.messages.every((m) => m.message.body?.type !== "stolen"), JSON.stringify(host.messages));
  } finally {
    await host.close();
  }
});

// The host hands an address to the browser only for a link the user activated, which the bridge
// reports: a click or a middle click on a link or on what it holds, Enter on it; never a script's
// click, nor a click on anything else (a form's button among them).
test("the bridge reports each link the user activates and nothing else", async () => {
  const host = await startHost({ checkMessage: pageMessageErrors });
  try {
    await host.page.goto(ORIGIN + "reader.html");
    await host.page.evaluate(() => {
      document.getElementById("content").innerHTML =
        '<p><a id="out" href="https://example.org/x"><b id="inner">out</b></a> ' +
        '<a id="rel" href="other.html#p">rel</a> <span id="plain">text</span> ' +
        '<a id="bare">no address</a> ' +
        '<form action="https://example.org/form"><button id="send">send</button></form>' +
        '<svg width="60" height="20"><a id="drawn" href="https://example.org/svg">' +
        '<rect width="60" height="20"/></a></svg></p>';
      // Nothing leaves the page.
      for (const kind of ["click", "auxclick", "submit"]) document.addEventListener(kind, (e) => e.preventDefault());
    });
    host.clear();
    await host.page.click("#inner");
    await host.page.click("#plain");
    await host.page.click("#bare");
    await host.page.click("#send");
    await host.page.click("#drawn");
    await host.page.click("#out", { button: "middle" });
    await host.page.click("#out", { button: "right" });
    await host.page.focus("#rel");
    await host.page.keyboard.press("Enter");
    await host.page.evaluate(() => {
      document.getElementById("out").click();
      document.getElementById("out").dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    await new Promise((r) => setTimeout(r, 200));
    const reported = host.messages.map((m) => m.message)
      .filter((m) => m.handler === "host" && m.body.type === "linkActivated").map((m) => m.body.href);
    assert.deepEqual(reported, ["https://example.org/x", "https://example.org/svg", "https://example.org/x",
                                ORIGIN + "other.html#p"]);
  } finally {
    await host.close();
  }
});
