/*
 * Filters OpenRouter models by a search key, turns the matches into display rows and computes the
 * pixel boxes of the dialog that shows them. The key must already have been through
 * model_search_key, since next_matching_model lower-cases only the model's side of the comparison.
 * Nothing is kept between calls.
 */
#include "ai/model_chooser_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/claude_settings.h"
#include "util/unicode.h"

namespace corvanel {

std::string model_search_key(std::string_view typed) {
  return unicode::to_lower(unicode::trim_white_space(typed));
}

std::size_t next_matching_model(const std::vector<OpenRouterModel>& models, std::size_t from,
                                std::string_view key) {
  if (key.empty()) return std::min(from, models.size());
  for (std::size_t i = from; i < models.size(); ++i) {
    if (unicode::to_lower(models[i].name).find(key) != std::string::npos ||
        unicode::to_lower(models[i].id).find(key) != std::string::npos) {
      return i;
    }
  }
  return models.size();
}

std::string model_price_text(const OpenRouterModel& model) {
  // A missing price leaves the cell empty and is not the same as 0. Free needs both prices at 0: 0
  // and 0.5 give "$0.00 in / $0.50 out per M tokens".
  if (!model.promptPrice || !model.completionPrice) return {};
  double prompt = *model.promptPrice, completion = *model.completionPrice;
  if (prompt < 0 || completion < 0) return "Variable pricing";
  if (prompt == 0 && completion == 0) return "Free";
  return fmt::format("${:.2f} in / ${:.2f} out per M tokens", prompt, completion);
}

std::string model_context_text(const OpenRouterModel& model) {
  if (!model.contextLength) return {};
  return fmt::format("{}K context", *model.contextLength / 1000);
}

ModelChooserRows model_chooser_rows(const std::vector<OpenRouterModel>& models,
                                    std::string_view key,
                                    const std::vector<std::string>& saved_models,
                                    std::string_view keep_id, std::string_view auto_name) {
  ModelChooserRows out;
  // An empty key is found at position 0, so the automatic row shows for it, and for "ut" as well,
  // but not for "gpt".
  if (std::string_view("auto").find(key) != std::string_view::npos) {
    out.rows.push_back({"auto",
                        {std::string(auto_name), "auto", std::string(AUTO_MODEL_ROW_NOTE),
                         std::string(AUTO_MODEL_ROW_CONTEXT)}});
    if (is_auto_model(keep_id)) out.selected = 0;
  }
  for (std::size_t i = next_matching_model(models, 0, key); i < models.size();
       i = next_matching_model(models, i + 1, key)) {
    const OpenRouterModel& model = models[i];
    bool saved =
        std::find(saved_models.begin(), saved_models.end(), model.id) != saved_models.end();
    // Must come before the push_back: the size now is the index this row is about to get.
    if (model.id == keep_id) out.selected = out.rows.size();
    out.rows.push_back({model.id,
                        {saved ? "\u2605 " + model.name : model.name, model.id,
                         model_price_text(model), model_context_text(model)}});
    ++out.matching;
  }
  return out;
}

ModelChooserLayout model_chooser_layout(int w, int h, int dpi) {
  auto s = [dpi](int px) { return px * dpi / 96; };
  // At 96 DPI and h = 600, m is 12 and the button row starts at 560. The list runs from 44 to 552,
  // which leaves 8 above the buttons.
  int m = dpi / 8;
  ModelChooserLayout out;
  // The dialog kit's button row: 28 high, one margin above the bottom edge.
  out.button_row_top = h - m - s(28);
  int yb = out.button_row_top;
  out.search = {m, m, w - 2 * m, dpi / 4};
  out.status = {m, yb + dpi / 16, w - 2 * m - s(320), s(20)};
  out.try_again = {w - m - s(330), yb, s(100), s(28)};
  out.list = {m, m + dpi / 3, w - 2 * m, yb - m - s(40)};
  return out;
}

}  // namespace corvanel
