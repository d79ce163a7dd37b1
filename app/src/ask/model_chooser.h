// The OpenRouter model chooser: a modal dialog listing the live model list with a search box,
// prices and context sizes, the automatic choice as the first row and saved models starred. The
// Settings dialog opens it; the caller stores the returned id.
//
// Behind it lies the process-wide model-list cache shared by the chooser, the automatic-model
// check, Settings and the Ask panel's model names. Downloads run on their own thread, at most one
// at a time (model_list_loading); the cache and the last error each sit behind their own mutex and
// are never locked together. The dialog never waits for the thread: its 200 ms timer reads the
// cache and the error text. Everything else here runs on the UI thread.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/assistant_texts.h"
#include "ai/model_chooser_rows.h"
#include "ai/openrouter_models.h"

namespace corvanel::win {
class Dialog;
}

namespace corvanel::ask {

// Runs the modal loop; the chosen model id ("auto" for the automatic row), or none when the user
// cancels.
std::optional<std::string> choose_openrouter_model(HWND owner, const std::string& current_model,
                                                   const std::vector<std::string>& saved_models);

// Without force nothing happens while a list is cached; never while a download runs.
void start_model_list_load(bool force);
// A copy of the list of the last successful download; none before the first.
std::optional<std::vector<OpenRouterModel>> cached_openrouter_models();
// The display text of the last failed download; a success clears it.
std::optional<std::string> model_list_error();
bool model_list_loading();

// The HTTP client of the model-list download and the automatic-model check: the registered one
// (none without platform services), or the one a test put in its place.
std::shared_ptr<HttpClient> model_http_client();
// Returns the one set before; none gives the registered client back.
std::shared_ptr<HttpClient> set_model_http_client_for_tests(std::shared_ptr<HttpClient> client);

// The model's name from the cached list, keyed by id.
ModelNameIndex model_name_index();

// ---- The dialog's parts, for the tests and the screenshot tool ----

// One dialog's state, owned by its handlers. The rows are the list's (a virtual list view asks
// for their cells); their ids are the rows' model ids in row order.
struct ModelChooserState {
  std::string currentModel;
  std::vector<std::string> savedModels;
  std::vector<ModelChooserRow> rows;
  HWND search = nullptr, list = nullptr, status = nullptr, try_again = nullptr;
};

struct ModelChooser {
  std::shared_ptr<win::Dialog> dialog;
  std::shared_ptr<ModelChooserState> state;
  std::shared_ptr<bool> loaded;  // false -> true once, when the list is first filled
  std::shared_ptr<std::optional<std::string>> chosen;
};

// The dialog built and laid out but not shown; choose_openrouter_model runs it.
ModelChooser open_model_chooser(HWND owner, const std::string& current_model,
                                const std::vector<std::string>& saved_models);
// The chosen id for the dialog's result code.
std::optional<std::string> chosen_model(const ModelChooser& chooser, int result);
// Refills the list from the cache for the search text, keeping the selected id selected.
void fill_model_list(ModelChooserState& state);
// The dialog's timer step: fills the list once a list is cached, else shows a failed load.
void poll_model_list(ModelChooser& chooser);

// Tests and tools put a list in the cache (none empties it) as a download would.
void replace_cached_openrouter_models(std::optional<std::vector<OpenRouterModel>> models);
void replace_model_list_error(std::optional<std::string> text);

}  // namespace corvanel::ask
