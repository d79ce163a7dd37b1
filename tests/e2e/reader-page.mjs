// Steps on the reader page that several end-to-end journeys take.
import { until } from "../../tools/webview2-standin/driver.mjs";

// Verses first..last of the shown chapter selected as a drag would, then the selection toolbar
// open over them.
export async function selectVerses(reader, first, last) {
  await reader.run(`(() => {
    const first = document.querySelector('#content span.v[data-ref="${first}"]');
    const spans = document.querySelectorAll('#content span.v[data-ref="${last}"]');
    const range = document.createRange();
    range.setStartBefore(first);
    range.setEndAfter(spans[spans.length - 1]);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  })()`);
  await until("the selection toolbar", () => reader.run(`document.getElementById("selbar").classList.contains("open")`));
}
