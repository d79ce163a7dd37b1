// The reader page in headless chromium, served as the program serves it (build the native tree
// first: it needs build/native/tools/page-assets).
//   node tools/bench/reader_page.mjs bench        renderChapter of Psalm 119 (176 verses) with
//                                                 100 highlights and notes against the bare
//                                                 chapter HTML, median of 40 each and their ratio,
//                                                 and the top-verse scan down the page
//   node tools/bench/reader_page.mjs shots DIR    Genesis 1 and Psalm 119, light and dark, as PNGs
import { startHost, ORIGIN } from "../../tests/pages/harness.mjs";
import { genesis1, psalm119, psalmAnnotations } from "../../tests/pages/chapters.mjs";
import { settings } from "../../tests/pages/reader_page.mjs";

// Measured runs of each kind; the machine this runs on is often shared, and the ratio of two
// medians moves less with more of them.
const RUNS = 40;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function openReader(viewport) {
  const host = await startHost();
  await host.page.setViewportSize(viewport);
  await host.page.goto(ORIGIN + "reader.html");
  await host.page.waitForFunction(() => window.reader);
  return host;
}

// Thread CPU time of each top-level call of the named function, from a trace of the page: on a
// shared machine the wall clock also counts the time the renderer waits for a core.
function cpuTimes(trace, name) {
  return trace.traceEvents
    .filter((e) => e.name === "FunctionCall" && e.args?.data?.functionName === name && e.tdur !== undefined)
    .map((e) => e.tdur / 1000);
}

async function bench() {
  const host = await openReader({ width: 1000, height: 800 });
  try {
    const page = host.page;
    const browser = page.context().browser();
    await page.evaluate((s) => window.reader.applySettings(s), settings());
    const chapter = { ...psalm119(), annotations: psalmAnnotations(100), scrollTo: "PSA.119.97", flash: true };
    await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
    const runs = await page.evaluate(async ([p, runCount]) => {
      const own = [], withLayout = [], floor = [];
      // One task per measured run, named so the trace can find it.
      window.benchRender = function benchRender() {
        const t0 = performance.now();
        own.push(window.reader.renderChapter(p));
        void document.body.offsetHeight;  // style and layout of the new chapter, as the frame needs
        withLayout.push(performance.now() - t0);
      };
      // The floor: the same HTML put into the page bare, with its style and layout, by the browser
      // alone; what the page adds to it is its own cost.
      window.benchFloor = function benchFloor() {
        const t0 = performance.now();
        document.getElementById("content").innerHTML = p.html;
        void document.body.offsetHeight;
        floor.push(performance.now() - t0);
      };
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      // Render and floor take turns, so a machine whose load changes during the run weighs on both
      // alike, and each starts from the same page: a message, laid out, nothing to take away.
      for (let i = 0; i <= runCount; i++) {
        for (const run of [window.benchRender, window.benchFloor]) {
          window.reader.showMessage("");
          void document.body.offsetHeight;
          await frame();
          setTimeout(run, 0);  // timers run in order: the run, then the wait
          await new Promise((r) => setTimeout(r, 0));
          await frame();
        }
      }
      window.reader.renderChapter(p);
      return { own: own.slice(1), withLayout: withLayout.slice(1), floor: floor.slice(1),  // the first run warms the code
        spans: document.querySelectorAll("span.v").length,
        verses: new Set([...document.querySelectorAll("span.v")].map((e) => e.dataset.ref)).size,
        marked: document.querySelectorAll("span.v[class*=hl-]").length,
        markers: document.querySelectorAll(".note-marker").length };
    }, [chapter, RUNS]);
    const scan = await page.evaluate(async () => {
      const height = document.documentElement.scrollHeight - innerHeight;
      const times = [];
      window.benchScan = function benchScan() {
        const t0 = performance.now();
        for (let i = 0; i < 10; i++) window.reader.topVerseRef();
        times.push((performance.now() - t0) / 10);
      };
      for (let step = 0; step <= 20; step++) {
        scrollTo(0, (height * step) / 20);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        setTimeout(benchScan, 0);
        await new Promise((r) => setTimeout(r, 0));
      }
      return times;
    });
    const trace = JSON.parse((await browser.stopTracing()).toString());
    const renderCpu = cpuTimes(trace, "benchRender").slice(1);
    const scanCpu = cpuTimes(trace, "benchScan").map((t) => t / 10);
    const floorCpu = cpuTimes(trace, "benchFloor").slice(1);
    const f = (xs, d = 2) => `median ${median(xs).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms`;
    const ratio = (xs, ys) => (median(xs) / median(ys)).toFixed(2);
    console.log(`Psalm 119: ${runs.verses} verses in ${runs.spans} spans, ${runs.marked} spans highlighted, ${runs.markers} note markers`);
    console.log(`renderChapter, its own figure (wall): ${f(runs.own)} (${runs.own.length} runs each)`);
    console.log(`renderChapter with style and layout (wall): ${f(runs.withLayout)}`);
    console.log(`renderChapter with style and layout (renderer thread CPU): ${f(renderCpu)}`);
    console.log(`the bare chapter HTML with style and layout, for comparison (wall): ${f(runs.floor)}; (CPU): ${f(floorCpu)}`);
    console.log(`render / bare chapter, medians: ${ratio(runs.withLayout, runs.floor)} (wall), ${ratio(renderCpu, floorCpu)} (CPU)`);
    console.log(`top-verse scan over 21 scroll positions (wall): ${f(scan, 3)}`);
    console.log(`top-verse scan (renderer thread CPU): ${f(scanCpu, 3)}`);
  } finally {
    await host.close();
  }
}

async function shots(dir) {
  const host = await openReader({ width: 1100, height: 860 });
  try {
    const page = host.page;
    const gen = { ...genesis1(), studies: [{ id: "s1", title: "Creation and rest" }],
      annotations: { highlights: [
        { id: "h1", start: "GEN.1.1", end: "GEN.1.1", color: "yellow", label: "Genesis 1:1" },
        { id: "h2", start: "GEN.1.3", end: "GEN.1.3", color: "blue", label: "Genesis 1:3" },
        { id: "h3", start: "GEN.1.27", end: "GEN.1.27", color: "green", label: "Genesis 1:27" }],
      notes: [{ id: "n1", start: "GEN.1.2", end: "GEN.1.2", label: "Genesis 1:2" }] } };
    const psa = { ...psalm119(), annotations: { highlights: [
      { id: "h1", start: "PSA.119.11", end: "PSA.119.11", color: "pink" },
      { id: "h2", start: "PSA.119.9", end: "PSA.119.9", color: "purple" }], notes: [] } };
    const written = [];
    for (const theme of ["light", "dark"]) {
      await page.evaluate((s) => window.reader.applySettings(s), settings({ theme }));
      for (const [name, chapter] of [["gen1", gen], ["psa119", psa]]) {
        await page.evaluate((p) => window.reader.renderChapter(p), chapter);
        await page.waitForTimeout(300);
        const file = `${dir}/reader-${name}-${theme}.png`;
        await page.screenshot({ path: file });
        written.push(file);
      }
    }
    // The overlays over Genesis 1, light: the selection toolbar and a footnote's pop-up.
    await page.evaluate((s) => window.reader.applySettings(s), settings({ theme: "light" }));
    await page.evaluate((p) => window.reader.renderChapter(p), gen);
    await page.evaluate(() => {
      const verse = document.querySelector('span.v[data-ref="GEN.1.9"]').firstChild;
      getSelection().setBaseAndExtent(verse, 4, verse, 60);
    });
    await page.waitForTimeout(300);
    await page.click("span.fn >> nth=0");
    const file = `${dir}/reader-gen1-light-overlays.png`;
    await page.screenshot({ path: file });
    written.push(file);
    console.log(written.join("\n"));
  } finally {
    await host.close();
  }
}

const [command, arg] = process.argv.slice(2);
if (command === "bench") await bench();
else if (command === "shots" && arg) await shots(arg);
else {
  console.error("usage: reader_page.mjs bench | shots DIR");
  process.exit(2);
}
