// What the OpenRouter model chooser lists for a search text: the rows with their four cells and
// ids, the row to select and the count of matching models. Pure, so the window only shows it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/openrouter_models.h"

namespace corvanel {

inline constexpr std::string_view AUTO_MODEL_ROW_NOTE =
    "Recommended: cheaper of the newest GPT mini / Claude Haiku";
inline constexpr std::string_view AUTO_MODEL_ROW_CONTEXT = "re-checked daily";

struct ModelChooserRow {
  std::string id;
  std::array<std::string, 4> cells;  // Model, ID, Price, Context
};

struct ModelChooserRows {
  std::vector<ModelChooserRow> rows;
  std::optional<std::size_t> selected;
  std::size_t matching = 0;  // the automatic row not counted
};

// The search text as matched: trimmed and lower-cased.
std::string model_search_key(std::string_view typed);
// The index of the first model at or after `from` whose lower-cased name or id contains the key
// (every model for an empty key); models.size() when none is left.
std::size_t next_matching_model(const std::vector<OpenRouterModel>& models, std::size_t from,
                                std::string_view key);
std::string model_price_text(const OpenRouterModel& model);
std::string model_context_text(const OpenRouterModel& model);

// `keep_id`: the id whose row is selected (the last matching row; the automatic row for an
// automatic id). `auto_name`: the automatic row's Model cell.
ModelChooserRows model_chooser_rows(const std::vector<OpenRouterModel>& models,
                                    std::string_view key,
                                    const std::vector<std::string>& saved_models,
                                    std::string_view keep_id, std::string_view auto_name);

struct ChooserBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ChooserBox&) const = default;
};
struct ModelChooserLayout {
  ChooserBox search, status, try_again, list;
  int button_row_top = 0;  // where the dialog kit puts Use Model and Cancel
};
// The chooser's controls for a client area of w × h at this DPI.
ModelChooserLayout model_chooser_layout(int width, int height, int dpi);

}  // namespace corvanel
