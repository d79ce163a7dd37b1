// The Reader page of the Settings dialog: appearance, themes, the text-size preset, the font,
// five spacing sliders and six display switches, all written into the App's reader settings and
// applied the moment they change. UI thread only.
#pragma once

#include "settings/settings_page.h"

namespace corvanel::settings {

SettingsPageFactory reader_page_factory();

}  // namespace corvanel::settings
