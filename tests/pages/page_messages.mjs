// The pages' messages against their protocol tables (app/web/*-protocol.json): give one of these
// to the harness as checkMessage, so that every message a page posts is checked as it arrives.
import { readFileSync } from "node:fs";
import path from "node:path";
import { messageErrors as readerMessageErrors } from "./reader_page.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const VIEWER_PROTOCOL = JSON.parse(readFileSync(path.join(root, "app/web/viewer-protocol.json"), "utf8"));

function typeMatches(value, declared) {
  return declared.split("|").some((t) => (t === "null" ? value === null : typeof value === t));
}

// A viewer message must be one the table lists, with exactly its fields and their types.
export function viewerMessageErrors({ handler, body }) {
  const protocol = VIEWER_PROTOCOL;
  const table = handler === protocol.handler ? protocol.pageToHost : handler === "host" ? protocol.bridgeToHost : null;
  if (!table) return [`unknown handler ${handler}`];
  const fields = Object.hasOwn(table, body?.type) ? table[body.type] : null;
  if (!fields) return [`message ${JSON.stringify(body)} is not in the protocol`];
  const names = Object.keys(body).filter((k) => k !== "type").sort();
  if (JSON.stringify(names) !== JSON.stringify(Object.keys(fields).sort())) {
    return [`${body.type} has the fields ${names}, not ${Object.keys(fields).sort()}`];
  }
  return Object.entries(fields).filter(([name, declared]) => !typeMatches(body[name], declared))
    .map(([name, declared]) => `${body.type}.${name} should be ${declared}: ${JSON.stringify(body[name])}`);
}

// Any page's message, by the page that posted it; a page without a table may post nothing.
export function pageMessageErrors(message, pageUrl) {
  const name = new URL(pageUrl).pathname.slice(1);
  if (name === "reader.html") return readerMessageErrors(message);
  if (name === VIEWER_PROTOCOL.page) return viewerMessageErrors(message);
  return [`${pageUrl} posted ${JSON.stringify(message)}`];
}
