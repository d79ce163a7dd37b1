#!/usr/bin/env node
// Times parse5 on one file, for comparing the program's HTML parser with it on the same input.
// usage: node speed.mjs FILE [--repeat N]; prints one line like corvanel-bench html-parse.
import { readFileSync } from 'node:fs';
import { parse } from 'parse5';

const file = process.argv[2];
const at = process.argv.indexOf('--repeat');
const repeat = at >= 0 ? Number(process.argv[at + 1]) : 1;
const text = readFileSync(file, 'utf8');
const bytes = Buffer.byteLength(text);
let best = Infinity;
for (let i = 0; i < repeat; ++i) {
  const start = process.hrtime.bigint();
  parse(text);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, ms);
}
console.log(`parse5: ${bytes} bytes; parse best ${best.toFixed(2)} ms over ${repeat} run(s) ` +
            `(${(bytes / 1e6 / (best / 1000)).toFixed(1)} MB/s)`);
