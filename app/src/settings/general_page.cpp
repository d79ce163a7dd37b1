#include "settings/general_page.h"

namespace corvanel::settings {

namespace {

class GeneralPage final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame&) override { return {}; }
  void layout(SettingsFrame&, const SettingsGeometry&, bool) override {}
};

class DataPage final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame&) override { return {}; }
  void layout(SettingsFrame&, const SettingsGeometry&, bool) override {}
};

}  // namespace

SettingsPageFactory general_page_factory() {
  return [] { return std::make_unique<GeneralPage>(); };
}

SettingsPageFactory data_page_factory() {
  return [] { return std::make_unique<DataPage>(); };
}

}  // namespace corvanel::settings
