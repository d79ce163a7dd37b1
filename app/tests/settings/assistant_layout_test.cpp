// The Assistant page's layout with the frame's measures at 96 and 144 DPI.
#include <gtest/gtest.h>

#include "settings/assistant_page.h"
#include "settings/settings_dialog.h"

namespace corvanel::settings {
namespace {

TEST(AssistantLayout, ClaudeCodeRowsThenTheAdditionsTakeTheRest) {
  SettingsGeometry g = settings_geometry(860, 680, 96);
  ASSERT_EQ(g.limit, 620);
  // The second argument picks the OpenRouter group over the Claude Code one; the third picks the
  // Auto note over the Use Auto button and matters to the OpenRouter group.
  AssistantBoxes b = assistant_layout(g, false, true);
  EXPECT_EQ(b.headline, (SettingsBox{20, 62, 690, 24}));
  EXPECT_EQ(b.check_again, (SettingsBox{720, 60, 120, 26}));
  // A combo box's height includes its dropped list, so 300 here may overlap the rows below.
  EXPECT_EQ(b.backend, (SettingsBox{190, 96, 200, 300}));
  EXPECT_EQ(b.cli_path, (SettingsBox{190, 164, 480, 24}));
  EXPECT_EQ(b.browse, (SettingsBox{676, 164, 80, 26}));
  // The row ends at the right margin: 676 + 80 + 6 = 762, and 762 + 78 = 840, which is 860 - 20.
  EXPECT_EQ(b.test, (SettingsBox{762, 164, 78, 26}));
  EXPECT_EQ(b.model, (SettingsBox{190, 231, 240, 24}));
  EXPECT_EQ(b.reset, (SettingsBox{440, 267, 130, 26}));
  // The box reaches down to the limit: 324 + 296 = 620.
  EXPECT_EQ(b.additions, (SettingsBox{20, 324, 820, 296}));
  // Growing the dialog gives the additions all the extra height.
  EXPECT_EQ(assistant_layout(settings_geometry(860, 780, 96), false, true).additions.h, 396);
}

TEST(AssistantLayout, OpenRouterGroupWithTheNoteOrTheUseAutoButton) {
  SettingsGeometry g = settings_geometry(860, 680, 96);
  AssistantBoxes note = assistant_layout(g, true, true);
  EXPECT_EQ(note.key, (SettingsBox{190, 164, 438, 24}));
  EXPECT_EQ(note.save_key, (SettingsBox{634, 164, 100, 26}));
  EXPECT_EQ(note.key_status, (SettingsBox{190, 195, 542, 20}));
  EXPECT_EQ(note.auto_note, (SettingsBox{190, 256, 650, 64}));
  EXPECT_EQ(note.model_id, (SettingsBox{190, 324, 542, 24}));
  EXPECT_EQ(note.saved, (SettingsBox{190, 378, 542, 70}));
  EXPECT_EQ(note.test_status, (SettingsBox{276, 510, 564, 20}));
  EXPECT_EQ(note.preset, (SettingsBox{190, 542, 240, 300}));
  // Only 620 - 598 = 22 is left above the limit, so the minimum applies and the box ends at 638.
  EXPECT_EQ(note.additions, (SettingsBox{20, 598, 820, 40}));  // never below 40
  AssistantBoxes button = assistant_layout(g, true, false);
  EXPECT_EQ(button.use_auto, (SettingsBox{190, 256, 400, 26}));
  // The button's row takes 32 where the note takes 68, so the model id moves up from 324 to 288.
  EXPECT_EQ(button.model_id.y, 256 + 32);

  // 144 DPI: every distance is one and a half times its 96-DPI value.
  AssistantBoxes big = assistant_layout(settings_geometry(1290, 1020, 144), true, true);
  EXPECT_EQ(big.key, (SettingsBox{285, 246, 657, 36}));
  EXPECT_EQ(big.additions.h, 60);
}

}  // namespace
}  // namespace corvanel::settings
