// page-assets: the embedded page files as the program serves them.
//   page-assets dump FOLDER   writes every file, as served, under FOLDER (for the page tests)
//   page-assets bridge        prints the script injected into every document
//   page-assets bench         times serving the largest vendor file, cold and warm
//   page-assets probe         prints the self-test probe's scripts as JSON (reader, viewerRender,
//                             viewerCount), byte for byte what the program runs in its pages
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "selftest/web_probe.h"
#include "util/json.h"
#include "web/asset_server.h"
#include "web/embedded_assets.h"
#include "web/page_bridge_script.h"

namespace {

using namespace corvanel::web;

int dump(const std::filesystem::path& folder) {
  for (const auto& row : EMBEDDED_ASSETS) {
    auto served = serve_embedded_asset(row.name);
    if (!served) {
      std::fprintf(stderr, "page-assets: %.*s does not inflate\n", int(row.name.size()), row.name.data());
      return 1;
    }
    auto path = folder / std::string(row.name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(served->bytes->data(), static_cast<std::streamsize>(served->bytes->size()));
    if (!out) return 1;
  }
  return 0;
}

int bench() {
  const EmbeddedAsset* largest = nullptr;
  for (const auto& row : EMBEDDED_ASSETS) {
    if (row.name.starts_with("vendor/") && (!largest || row.size > largest->size)) largest = &row;
  }
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  auto served = serve_embedded_asset(largest->name);
  auto cold = std::chrono::duration<double, std::milli>(clock::now() - start).count();
  constexpr int WARM_RUNS = 100000;
  start = clock::now();
  std::size_t total = 0;
  for (int i = 0; i < WARM_RUNS; ++i) total += serve_embedded_asset(largest->name)->bytes->size();
  auto warm = std::chrono::duration<double, std::micro>(clock::now() - start).count() / WARM_RUNS;
  std::printf("%.*s: %llu bytes (%zu packed)\ncold: %.2f ms\nwarm: %.3f us (mean of %d)\n",
              int(largest->name.size()), largest->name.data(),
              static_cast<unsigned long long>(largest->size), largest->body.size(), cold, warm,
              WARM_RUNS);
  return served && total ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "dump" && argc == 3) return dump(argv[2]);
  if (command == "bench") return bench();
  if (command == "probe") {
    // The sample chapter written as the program writes a payload (the JSON library's own dump).
    corvanel::json::Value scripts = {
        {"reader", corvanel::reader_probe_script(corvanel::sample_probe_chapter().dump())},
        {"viewerRender", corvanel::viewer_probe_render_script()},
        {"viewerCount", std::string(corvanel::VIEWER_PROBE_COUNT_SCRIPT)}};
    std::string text = scripts.dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (command == "bridge") {
    std::fwrite(BRIDGE_SCRIPT.data(), 1, BRIDGE_SCRIPT.size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "usage: page-assets dump FOLDER | bench | bridge | probe\n");
  return 2;
}
