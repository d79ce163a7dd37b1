// The program's own context menu for the viewer pages: copy the selection, open or copy a link,
// copy or save an image the program itself stored. Written against the small request below so
// it needs nothing of the web view host: the host's page-message callback fills the request
// (its page origin, the data folder and how to copy the selection) and queues
// show_page_context_menu with post_to_ui, so the menu opens after the page message returned.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::win {

struct PageContextMenuRequest {
  std::optional<std::string> link;    // the message's "href" when it is a text
  std::optional<std::string> image;   // its "img" when it is a text
  bool has_selection = false;         // its "hasSelection" when it is true
  HWND main_window = nullptr;         // owner of the menu and of every box it shows
  std::shared_ptr<void> keep_alive;   // holds the main window's record until the task has run
  std::string page_origin;            // the local page origin, "https://HOST/"
  std::filesystem::path data_folder;  // the App's data folder
  // Runs the page copy command in the window's viewers; the one holding the selection copies.
  std::function<void()> copy_selection;
};

enum PageMenuId : int {
  PAGE_MENU_COPY = 1,
  PAGE_MENU_OPEN_LINK = 2,
  PAGE_MENU_COPY_LINK = 3,
  PAGE_MENU_COPY_IMAGE = 4,
  PAGE_MENU_SAVE_IMAGE = 5,
};

struct PageMenuItem {
  int id;
  std::string text;
};

inline constexpr std::string_view NOT_STORED_IMAGE =
    "Only images saved with your Studies and answers can be copied.";

// The items in menu order; empty when there is nothing to offer (no menu is shown).
std::vector<PageMenuItem> page_context_menu_items(const PageContextMenuRequest& request);
// Carries out one chosen item (0 does nothing).
void run_page_menu_action(const PageContextMenuRequest& request, int id);
// Builds the popup, shows it at the pointer and carries out the choice. A UI task.
void show_page_context_menu(const PageContextMenuRequest& request);

// Pixels decoded to 32-bit BGRA, rows top to bottom, stride 4 × width.
struct DecodedImage {
  UINT width = 0;
  UINT height = 0;
  std::string pixels;
};
// Decodes frame 0 with the Windows Imaging Component; the error's text on failure.
std::optional<DecodedImage> decode_image(const std::filesystem::path& path, std::string& error);
// BITMAPINFOHEADER (40 bytes, 32 bits, BI_RGB, positive height) and the rows bottom-up.
std::string packed_dib(const DecodedImage& image);

// The image copy: the DIB, and for PNG files also "PNG" with the file's bytes. Returns the
// message to show, nothing on success.
std::optional<std::string> copy_image_file_to_clipboard(HWND owner,
                                                        const std::filesystem::path& path);
// Save Image As…: the save dialog, then a copy of the file (an existing file is replaced).
void save_image_as(HWND owner, const std::filesystem::path& path);

}  // namespace corvanel::win
