// corvanel-bench model-filter [--models N]: the model chooser's refill on each keystroke over a
// list of N models (400 by default, names and ids like OpenRouter's): the rows for every prefix
// of a few typed searches, with the median and the slowest refill. The list view is virtual, so
// a refill adds one item count to this.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/model_chooser_rows.h"
#include "command.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<OpenRouterModel> synthetic_models(std::size_t count) {
  const char* vendors[] = {"openai", "anthropic", "google", "meta-llama", "mistralai",
                           "qwen",   "deepseek",  "x-ai",   "cohere",     "nousresearch"};
  const char* names[] = {"OpenAI: GPT",     "Anthropic: Claude", "Google: Gemini", "Meta: Llama",
                         "Mistral: Large",  "Qwen: Qwen3",       "DeepSeek: V3",   "xAI: Grok",
                         "Cohere: Command", "Nous: Hermes"};
  std::vector<OpenRouterModel> models;
  for (std::size_t i = 0; i < count; ++i) {
    OpenRouterModel m;
    std::size_t v = i % 10;
    m.id = std::string(vendors[v]) + "/model-" + std::to_string(i) + (i % 7 == 0 ? ":free" : "");
    m.name = std::string(names[v]) + " " + std::to_string(i) + " Instruct (Ünïcode édition)";
    m.promptPrice = (i % 7 == 0) ? 0.0 : 0.15 * static_cast<double>(i % 13);
    m.completionPrice = (i % 7 == 0) ? 0.0 : 0.6 * static_cast<double>(i % 11);
    m.contextLength = 8192 * static_cast<std::int64_t>(1 + i % 32);
    models.push_back(std::move(m));
  }
  return models;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  std::size_t count = std::stoul(take_option(args, "--models", "400"));
  std::vector<OpenRouterModel> models = synthetic_models(count);
  std::vector<std::string> saved = {"openai/model-10", "google/model-2", "qwen/model-5"};
  const char* searches[] = {"claude haiku", "gpt", "gemini", "llama", "free", "auto", "zzzz"};
  // The first refill also builds the case-mapping tables; timed on its own.
  auto cold_start = Clock::now();
  std::size_t rows = model_chooser_rows(models, "g", saved, "auto", "Auto").rows.size();
  double cold = std::chrono::duration<double, std::micro>(Clock::now() - cold_start).count();
  std::vector<double> micros;
  for (int pass = 0; pass < 5; ++pass) {
    for (const char* search : searches) {
      std::string typed;
      for (const char* c = search; *c; ++c) {
        typed += *c;
        auto start = Clock::now();
        ModelChooserRows out = model_chooser_rows(models, model_search_key(typed), saved,
                                                  "openai/model-10", "Auto \u00B7 GPT-5 Mini");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        rows += out.rows.size();
      }
    }
    // The empty search: every model listed.
    auto start = Clock::now();
    ModelChooserRows all = model_chooser_rows(models, "", saved, "auto", "Auto");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    rows += all.rows.size();
  }
  std::sort(micros.begin(), micros.end());
  std::printf("model-filter: %zu models, %zu refills (%zu rows built)\n", count, micros.size(),
              rows);
  std::printf(
      "  first refill %.0f us; then median %.0f us, slowest %.0f us per keystroke "
      "(one frame: 16,667 us)\n",
      cold, micros[micros.size() / 2], micros.back());
  return 0;
}

const Registrar registrar{
    {"model-filter", "model-filter [--models N]: the model chooser's refill per keystroke", run}};

}  // namespace
}  // namespace corvanel::bench
