#include "settings/reader_page.h"

namespace corvanel::settings {

namespace {

class ReaderPage final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame&) override { return {}; }
  void layout(SettingsFrame&, const SettingsGeometry&, bool) override {}
};

}  // namespace

SettingsPageFactory reader_page_factory() {
  return [] { return std::make_unique<ReaderPage>(); };
}

}  // namespace corvanel::settings
