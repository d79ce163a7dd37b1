// The General page (copy format, default version, deuterocanon switch, updates) and the Data page
// (backup, restore, Markdown export, data folder) of the Settings dialog. Every change is stored
// at once. UI thread only.
#pragma once

#include <string>

#include "settings/settings_page.h"
#include "upkeep/update_install.h"

namespace corvanel::settings {

SettingsPageFactory general_page_factory();
SettingsPageFactory data_page_factory();

}  // namespace corvanel::settings
