/*
 * Computes the rectangles of the Assistant page without touching a window. The rows shared by both
 * providers come first, then a running top edge `a` moves down through either the Claude Code or
 * the OpenRouter rows, and the preset and additions boxes follow wherever it stops. Boxes of the
 * provider not asked for keep their default value, so a caller must not place them.
 */
#include <algorithm>

#include "settings/assistant_page.h"

namespace corvanel::settings {

AssistantBoxes assistant_layout(const SettingsGeometry& g, bool open_router, bool auto_note_shown) {
  auto px = [&g](int v) { return g.px(v); };
  const int d = g.dpi;
  const int left = g.left, right = g.right, W = g.W, top = g.top;
  AssistantBoxes b;
  b.headline = {left, top + d / 48, W - px(130), d / 4};
  b.check_again = {right - px(120), top, px(120), px(26)};
  b.answer_label = {left, top + px(36) + d / 32, px(170), px(20)};
  // The 300 is the combo box's height with its list dropped down, which is why the note below can
  // start only 28 units further on.
  b.backend = {left + px(170), top + px(36), px(200), px(300)};
  b.provider_note = {left + px(170), top + px(64), W - px(170), px(34)};
  int a = top + px(104);
  const int x2 = left + px(170);
  const int K = W - px(170);
  const int label_w = px(170), label_h = px(20);
  if (!open_router) {
    b.cli_label = {left, a + d / 32, label_w, label_h};
    b.cli_path = {x2, a, K - px(170), px(24)};
    b.browse = {right - px(164), a, px(80), px(26)};
    b.test = {right - px(78), a, px(78), px(26)};
    b.claude_status = {x2, a + px(28), K, px(36)};
    b.model_label = {left, a + px(70), label_w, label_h};
    b.model = {x2, a + px(67), px(240), px(24)};
    // At 96 dpi this puts the preset row at top + 208; the OpenRouter branch ends at top + 482
    // with the automatic model's note and at top + 446 with the button.
    a += px(104);
  } else {
    // Width left for a field that shares its row with a 100-unit button and a gap.
    const int beside = K - px(100) - d / 12;
    b.key_label = {left, a + d / 32, label_w, label_h};
    // The 200 covers the two key buttons and d / 8 the two gaps, 12 pixels at 96 dpi; the field is
    // never narrower than 120 units.
    b.key = {x2, a, std::max(K - d / 8 - px(200), px(120)), px(24)};
    b.save_key = {right - d / 16 - px(200), a, px(100), px(26)};
    b.remove_key = {right - px(100), a, px(100), px(26)};
    b.key_status = {x2, a + px(31), beside, px(20)};
    b.get_key = {right - px(100), a + px(28), px(100), px(26)};
    a += px(62);
    b.model_row_label = {left, a + d / 32, label_w, label_h};
    b.model_text = {x2, a + d / 32, beside, px(20)};
    b.choose = {right - px(100), a, px(100), px(26)};
    a += px(30);
    if (auto_note_shown) {
      b.auto_note = {x2, a, K, px(64)};
      a += px(68);
    } else {
      b.use_auto = {x2, a, std::min(K, px(400)), px(26)};
      a += d / 3;
    }
    b.model_id_label = {left, a + d / 32, label_w, label_h};
    b.model_id = {x2, a, beside, px(24)};
    b.use = {right - px(100), a, px(100), px(26)};
    b.saved_caption = {x2, a + d / 3, K, px(20)};
    a += d / 3 + px(22);
    b.saved = {x2, a, beside, px(70)};
    b.remove = {right - px(100), a, px(100), px(26)};
    a += px(76);
    b.web_search = {x2, a, K, px(22)};
    b.show_cost = {x2, a + d / 4, K, px(22)};
    a += px(52);
    b.connection_test = {x2, a, px(78), px(26)};
    b.test_status = {x2 + px(86), a + d / 24, K - px(86), px(20)};
    a += px(36);
  }
  b.preset_label = {left, a + d / 32, label_w, label_h};
  b.preset = {x2, a, px(240), px(300)};
  b.reset = {x2 + px(250), a - d / 96, px(130), px(26)};
  b.view_instructions = {right - px(210), a - d / 96, px(210), px(26)};
  b.additions_label = {left, a + px(34), W, label_h};
  // The additions box takes what remains above g.limit, but keeps at least 40 units even if that
  // passes the limit.
  b.additions = {left, a + px(56), W, std::max(g.limit - (a + px(56)), px(40))};
  return b;
}

}  // namespace corvanel::settings
