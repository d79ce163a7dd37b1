// model_chooser_shot OUT.png: the OpenRouter model chooser over a small cached list (filled, then
// searched for "gpt"), then after a failed download with Try Again, first in the light palette,
// then in the dark one, one above the other, for a reviewer. Not a test: it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/model_chooser_shot.exe x.png
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ask/model_chooser.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "png_writer.h"
#include "shell/app.h"
#include "window_tool.h"

using namespace corvanel;

namespace {

// Each frame is captured at exactly this size, which lets main stack the pixels by plain appending
// and multiply the height by the number of frames.
constexpr int WIDTH = 720, HEIGHT = 520;

// An empty optional leaves that price or context length unknown, which is different from a price
// of 0.
OpenRouterModel model(std::string id, std::string name, std::optional<double> prompt,
                      std::optional<double> completion, std::optional<std::int64_t> context) {
  OpenRouterModel m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.promptPrice = prompt;
  m.completionPrice = completion;
  m.contextLength = context;
  return m;
}

// The rows cover the cases the list has to show: ordinary prices, 0, -1, no prices, no context
// length, and a name with an ampersand. Three of the ids contain "gpt", for the searched frame.
std::vector<OpenRouterModel> models() {
  return {
      model("anthropic/claude-haiku-4.5", "Anthropic: Claude Haiku 4.5", 1, 5, 200000),
      model("anthropic/claude-sonnet-4.5", "Anthropic: Claude Sonnet 4.5", 3, 15, 1000000),
      model("openrouter/auto", "Auto Router", -1, -1, 2000000),
      model("google/gemini-2.5-flash", "Google: Gemini 2.5 Flash", 0.3, 2.5, 1048576),
      model("meta-llama/llama-3.3-70b-instruct:free", "Meta: Llama 3.3 70B (free)", 0, 0, 131072),
      model("mistralai/mistral-small", "Mistral: Small & Fast", std::nullopt, std::nullopt, 32000),
      model("openai/gpt-4o-mini", "OpenAI: GPT-4o-mini", 0.15, 0.6, 128000),
      model("openai/gpt-5", "OpenAI: GPT-5", 1.25, 10, 400000),
      model("openai/gpt-5-mini", "OpenAI: GPT-5 Mini", 0.25, 2, 400000),
      model("qwen/qwen3-235b", "Qwen: Qwen3 235B", 0.13, 0.6, std::nullopt),
  };
}

// The cached list and the error outlive a dialog, so both are replaced before each opening and
// nothing carries over from the frame before. A failed frame has an error and no list; the others
// have a list and no error.
std::vector<unsigned char> frame(const std::string& search, bool failed) {
  ask::replace_cached_openrouter_models(
      failed ? std::nullopt : std::optional<std::vector<OpenRouterModel>>(models()));
  ask::replace_model_list_error(
      failed ? std::optional<std::string>("Couldn't reach OpenRouter. Check your internet "
                                          "connection. (timed out)")
             : std::nullopt);
  ask::ModelChooser chooser = ask::open_model_chooser(
      nullptr, "openai/gpt-5-mini", {"openai/gpt-5-mini", "google/gemini-2.5-flash"});
  // An empty result tells main that there was no dialog to capture.
  if (!chooser.dialog->hwnd) return {};
  // Changing the text makes the search box notify the dialog as typing does, so the list is
  // filtered by the dialog's own code.
  if (!search.empty()) win::set_window_text(chooser.state->search, search);
  ShowWindow(chooser.dialog->hwnd, SW_SHOW);
  // Sent directly with timer id 1, so the dialog handles the tick now and the frame needn't wait
  // for a real one.
  if (failed) SendMessageW(chooser.dialog->hwnd, WM_TIMER, 1, 0);
  tools::pump(400);
  auto pixels = tools::capture_client(chooser.dialog->hwnd, WIDTH, HEIGHT);
  DestroyWindow(chooser.dialog->hwnd);
  // Lets messages left over from the closed dialog drain before the next one opens.
  tools::pump(100);
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "model-chooser.png";
  tools::prepare_window_process();
  std::vector<unsigned char> picture;
  int frames = 0;
  for (bool dark : {false, true}) {
    win::set_dark_mode(dark);
    // The filled list, the search and the failure, in that order for each palette: six frames in
    // all, so the finished picture is 720 by 3120 pixels.
    for (auto [search, failed] :
         {std::pair{std::string(), false}, std::pair{std::string("gpt"), false},
          std::pair{std::string(), true}}) {
      auto part = frame(search, failed);
      // Stops at once, since a missing frame would leave fewer pixels than the height promises.
      if (part.empty()) {
        std::fprintf(stderr, "model_chooser_shot: no dialog\n");
        return 1;
      }
      picture.insert(picture.end(), part.begin(), part.end());
      ++frames;
    }
  }
  if (!tools::write_png(out, picture, WIDTH, HEIGHT * frames)) {
    std::fprintf(stderr, "model_chooser_shot: cannot write %s\n", out);
    return 1;
  }
  std::printf("model_chooser_shot: wrote %s\n", out);
  return 0;
}
