// A chapter move end to end under the stand-in WebView2 runtime (win and native builds,
// chromium, an X display):
//   DISPLAY=:N node tools/bench/reader-move.mjs [MOVES] [SHOT.png]
// corvanel.exe starts on a library holding the fixture Bible (every book at the canon's verse
// counts) and steps MOVES chapters (default 20) with the Next chapter button, one after another.
// A move is timed from the click reaching the bridge to the page's renderChapter result coming
// back from the browser: the program's open_position, its chapter query and payload, the script
// through the runtime and the page's render. Prints the median and the page's own share.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { startProgram } from "../webview2-standin/driver.mjs";
import { importFixtureBible } from "../../tests/e2e/fixture-library.mjs";

const moves = Number(process.argv[2] ?? 20);
const shot = process.argv[3];
const NEXT_CHAPTER = 913;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dataDir = mkdtempSync(path.join(tmpdir(), "corvanel-bench-move-"));
importFixtureBible(dataDir);
const program = await startProgram({ dataDir });
try {
  const reader = await program.page("reader.html");
  const renders = (from) => program.journal.slice(from)
    .filter((e) => e.kind === "script" && e.source.startsWith("window.reader.renderChapter(") && e.done);
  await program.waitFor("the first chapter", () => renders(0).length > 0);
  const total = [], page = [];
  for (let i = 0; i < moves; i++) {
    await new Promise((r) => setTimeout(r, 150));  // the last move's top-verse report settles
    const from = program.journal.length;
    const clicked = performance.now();
    reader.clickButton(NEXT_CHAPTER);
    await program.waitFor(`move ${i + 1}`, () => renders(from).length > 0);
    const [render] = renders(from);
    total.push(render.done - clicked);
    page.push(Number(JSON.parse(render.json)));
  }
  const shown = await reader.run("document.querySelector('.chapter-head h1')?.textContent");
  if (shot) await program.shotWindow(shot);
  console.log(`chapter move (Next chapter click to the page's render done), ${moves} moves ending on ${shown}: ` +
              `median ${median(total).toFixed(1)} ms (min ${Math.min(...total).toFixed(1)}, max ${Math.max(...total).toFixed(1)}; goal <= 50 ms); ` +
              `renderChapter in the page: median ${median(page).toFixed(1)} ms`);
} finally {
  await program.close();
  rmSync(dataDir, { recursive: true, force: true });
}
