// model_chooser_bench: times the model chooser's refill on each keystroke in its real dialog, with
// its virtual list view, over 400 cached models: every prefix of a few searches typed into the
// search box, five passes; prints the median and the slowest refill, and the shares of the pure
// filter and of the list view's own calls. Not a test.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/model_chooser_bench.exe
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ask/model_chooser.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "window_tool.h"

using namespace corvanel;

int main() {
  tools::prepare_window_process();
  std::vector<OpenRouterModel> models;
  const char* vendors[] = {"openai", "anthropic", "google", "meta-llama", "mistralai"};
  const char* names[] = {"OpenAI: GPT", "Anthropic: Claude", "Google: Gemini", "Meta: Llama",
                         "Mistral: Large"};
  for (int i = 0; i < 400; ++i) {
    OpenRouterModel m;
    m.id = std::string(vendors[i % 5]) + "/model-" + std::to_string(i);
    m.name = std::string(names[i % 5]) + " " + std::to_string(i) + " Instruct";
    m.promptPrice = 0.1 * (i % 9);
    m.completionPrice = 0.4 * (i % 9);
    m.contextLength = 8192 * (1 + i % 32);
    models.push_back(std::move(m));
  }
  ask::replace_cached_openrouter_models(models);
  {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) (void)model_chooser_rows(models, "gp", {}, "auto", "Auto");
    std::printf("  rows alone: %.0f us\n",
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count() /
                    100);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) (void)ask::cached_openrouter_models();
    std::printf("  cache copy: %.0f us\n",
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count() /
                    100);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) (void)ask::model_name_index();
    std::printf("  name index: %.0f us\n",
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count() /
                    100);
  }
  ask::ModelChooser chooser = ask::open_model_chooser(nullptr, "openai/model-200", {});
  if (!chooser.dialog->hwnd) return 1;
  ShowWindow(chooser.dialog->hwnd, SW_SHOW);
  tools::pump(200);
  auto time_it = [](const char* what, auto&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) body();
    std::printf("  %s: %.0f us\n", what,
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count() /
                    20);
  };
  time_it("fill_model_list", [&] { ask::fill_model_list(*chooser.state); });
  time_it("status text", [&] { win::set_window_text(chooser.state->status, "12 of 400 models"); });
  // Under Wine the list view's item count redraws its scroll bars through X, which costs far more
  // than the filter; the two lines below show that share.
  time_it("item count", [&] { SendMessageW(chooser.state->list, LVM_SETITEMCOUNT, 401, 0); });
  time_it("SetScrollInfo", [&] {
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 400, 30, 0, 0};
    SetScrollInfo(chooser.state->list, SB_VERT, &info, TRUE);
  });
  std::vector<double> micros, refill_only;
  const char* searches[] = {"claude", "gpt", "gemini", "llama", "auto", "zzzz"};
  for (int pass = 0; pass < 5; ++pass) {
    for (const char* search : searches) {
      std::string typed;
      for (const char* c = search; *c; ++c) {
        typed += *c;
        auto start = std::chrono::steady_clock::now();
        // EN_CHANGE refills the list; painting the visible rows is part of the keystroke.
        win::set_window_text(chooser.state->search, typed);
        refill_only.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        UpdateWindow(chooser.state->list);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
      }
      win::set_window_text(chooser.state->search, "");
    }
  }
  DestroyWindow(chooser.dialog->hwnd);
  std::sort(micros.begin(), micros.end());
  std::sort(refill_only.begin(), refill_only.end());
  std::printf("  refill without the repaint: median %.0f us, slowest %.0f us\n",
              refill_only[refill_only.size() / 2], refill_only.back());
  std::printf(
      "model_chooser_bench: 400 models, %zu keystrokes: median %.0f us, slowest %.0f us "
      "(refill and repaint; one frame: 16,667 us)\n",
      micros.size(), micros[micros.size() / 2], micros.back());
  return 0;
}
