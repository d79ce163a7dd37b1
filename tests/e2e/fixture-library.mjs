// A data folder holding the fixture King James Bible (every book, the canon's verse counts),
// imported by the real importer of the native build, so a whole-program test starts on a
// library with a Bible in it. The library file is the same on Linux and Windows.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const BENCH = path.join(root, "build/native/tools/bench/corvanel-bench");

export const missingBench = () =>
  existsSync(BENCH) ? null : `${BENCH} is not built (cmake --build --preset native)`;

// Imports the fixture Bible into `dataDir` and gives its version id.
export function importFixtureBible(dataDir) {
  const fixtures = mkdtempSync(path.join(tmpdir(), "corvanel-fixtures-"));
  try {
    execFileSync(BENCH, ["write-fixtures", fixtures]);
    const out = execFileSync(BENCH, ["import", "--data", dataDir,
                                     path.join(fixtures, "good", "standardebooks-kjv.epub")]);
    return JSON.parse(out.toString().trim().split("\n").pop()).versionId;
  } finally {
    rmSync(fixtures, { recursive: true, force: true });
  }
}
