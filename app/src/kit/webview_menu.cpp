/*
 * Offers a context menu for the viewer pages and does the image work behind two of its items.
 * show_page_context_menu builds the items from the request, tracks the popup and hands the chosen
 * id to run_page_menu_action, which tests the request again before it acts. Both image items go
 * through stored_image_path, so only a file that resolve_stored_image accepts is read. Copying
 * decodes that file, packs the pixels as a DIB and opens the clipboard last; saving copies the
 * file's bytes unchanged.
 */
#include "kit/webview_menu.h"

#include <fmt/format.h>
#include <wincodec.h>

#include <cstring>

#include "kit/clipboard.h"
#include "kit/handles.h"
#include "kit/win.h"
#include "util/data_folder.h"
#include "util/error.h"
#include "util/page_links.h"
#include "util/platform.h"

namespace corvanel::win {

namespace {

// Large enough for any picture a study holds, small enough that 4 × W × H cannot overflow.
constexpr UINT64 MAX_IMAGE_PIXELS = 1u << 28;

std::string hresult_text(HRESULT hr) {
  return fmt::format("{} (0x{:08X})", system_error_message(static_cast<int>(hr)),
                     static_cast<unsigned long>(hr));
}

// Goes by the file's content, not its extension.
bool begins_with_png_signature(std::string_view bytes) {
  return bytes.size() >= 4 && bytes.substr(0, 4) == "\x89PNG";
}

// The stored file an image address names, or nothing (after telling the user when the image
// is not one of ours).
std::optional<std::filesystem::path> stored_image_path(const PageContextMenuRequest& request) {
  if (!request.image) return std::nullopt;
  StoredImage image =
      resolve_stored_image(*request.image, request.page_origin, request.data_folder);
  switch (image.kind) {
    case StoredImage::Kind::Stored:
      return image.path;
    case StoredImage::Kind::Foreign:
      message_box(request.main_window, NOT_STORED_IMAGE, PRODUCT_NAME, MB_ICONINFORMATION);
      return std::nullopt;
    case StoredImage::Kind::Unusable:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<PageMenuItem> page_context_menu_items(const PageContextMenuRequest& request) {
  std::vector<PageMenuItem> items;
  if (request.has_selection) items.push_back({PAGE_MENU_COPY, "Copy\tCtrl+C"});
  // An empty origin has to be ruled out first: every string starts with the empty string, so each
  // link would count as our own page.
  bool own_page = request.link && !request.page_origin.empty() &&
                  request.link->starts_with(request.page_origin);
  if (request.link && !own_page) {
    items.push_back({PAGE_MENU_OPEN_LINK, "Open Link in Browser"});
    items.push_back({PAGE_MENU_COPY_LINK, "Copy Link"});
  }
  if (request.image) {
    items.push_back({PAGE_MENU_COPY_IMAGE, "Copy Image"});
    items.push_back({PAGE_MENU_SAVE_IMAGE, "Save Image As\u2026"});
  }
  return items;
}

// Each case tests the request itself, so an id whose link or image is absent does nothing. A
// dismissed menu gives 0, which falls to the default.
void run_page_menu_action(const PageContextMenuRequest& request, int id) {
  HWND owner = request.main_window;
  switch (id) {
    case PAGE_MENU_COPY:
      if (request.copy_selection) request.copy_selection();
      return;
    case PAGE_MENU_OPEN_LINK:
      // Only real web and mail addresses leave; file:, script and our own pages never do.
      if (request.link && is_browser_link(*request.link, request.page_origin)) {
        shell_open(*request.link);
      }
      return;
    case PAGE_MENU_COPY_LINK:
      // A link that Open Link would refuse can still be copied, because copying opens nothing.
      if (request.link && !copy_text_to_clipboard(owner, *request.link)) {
        show_error(owner, CLIPBOARD_BUSY);
      }
      return;
    case PAGE_MENU_COPY_IMAGE:
      if (auto path = stored_image_path(request)) {
        if (auto message = copy_image_file_to_clipboard(owner, *path)) show_error(owner, *message);
      }
      return;
    case PAGE_MENU_SAVE_IMAGE:
      if (auto path = stored_image_path(request)) save_image_as(owner, *path);
      return;
    default:
      return;
  }
}

void show_page_context_menu(const PageContextMenuRequest& request) {
  auto items = page_context_menu_items(request);
  if (items.empty()) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const auto& item : items) append_menu_item(menu, static_cast<UINT>(item.id), item.text);
  // track_popup_menu takes over the menu and destroys it before it returns, so nothing is freed
  // here and the action runs with the menu gone.
  run_page_menu_action(request, track_popup_menu(request.main_window, menu));
}

std::optional<DecodedImage> decode_image(const std::filesystem::path& path, std::string& error) {
  // Declared before the interface pointers so that it is destroyed after them; they must be
  // released while COM is still up.
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
  ComPtr<IWICBitmapDecoder> decoder;
  // Each step runs only while hr still holds success, so the one check after GetSize covers the
  // whole chain.
  if (SUCCEEDED(hr)) {
    hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                            WICDecodeMetadataCacheOnDemand, decoder.put());
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.put());
  ComPtr<IWICFormatConverter> converter;
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.put());
  if (SUCCEEDED(hr)) {
    // Whatever the file's own format, the converter hands out 4 bytes a pixel, which the size sums
    // below depend on.
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                               nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  DecodedImage image;
  if (SUCCEEDED(hr)) hr = converter->GetSize(&image.width, &image.height);
  if (FAILED(hr)) {
    error = hresult_text(hr);
    return std::nullopt;
  }
  // Widened before multiplying: 65536 × 65536 would be 0 in 32 bits.
  UINT64 pixels = UINT64{image.width} * image.height;
  if (image.width == 0 || image.height == 0 || pixels > MAX_IMAGE_PIXELS) {
    error = fmt::format("the image is {} × {} pixels", image.width, image.height);
    return std::nullopt;
  }
  // At the limit of 2^28 pixels this is 2^30 bytes, which still fits the UINT that CopyPixels
  // takes.
  image.pixels.resize(static_cast<size_t>(pixels * 4));
  hr = converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(image.pixels.size()),
                             reinterpret_cast<BYTE*>(image.pixels.data()));
  if (FAILED(hr)) {
    error = hresult_text(hr);
    return std::nullopt;
  }
  return image;
}

std::string packed_dib(const DecodedImage& image) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = static_cast<LONG>(image.width);
  header.biHeight = static_cast<LONG>(image.height);  // positive: bottom-up rows
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = image.width * image.height * 4;
  std::string dib(reinterpret_cast<const char*>(&header), sizeof(header));
  const size_t stride = size_t{image.width} * 4;
  dib.reserve(dib.size() + image.pixels.size());
  // Copies the last row first: 3 rows of 8 bytes are taken from offsets 16, 8 and 0. The test
  // comes before the decrement, so the unsigned counter reaches row 0 and still stops.
  for (size_t row = image.height; row-- > 0;) dib.append(image.pixels, row * stride, stride);
  return dib;
}

std::optional<std::string> copy_image_file_to_clipboard(HWND owner,
                                                        const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return "Could not read the image: " + bytes.error().format_message();
  std::string error;
  auto image = decode_image(path, error);
  if (!image) return "Could not read the image: " + error;
  std::string dib = packed_dib(*image);

  // Opened only after reading and decoding, because other programs cannot use the clipboard while
  // it is held open.
  ClipboardSession session(owner);
  if (!session.is_open()) return std::string(CLIPBOARD_BUSY);
  bool set = set_clipboard_data(CF_DIB, dib);
  if (begins_with_png_signature(*bytes)) {
    // The call stands before the && so that the PNG is offered even when the DIB failed; either
    // failure still gives the message.
    set = set_clipboard_data(register_clipboard_format("PNG"), *bytes) && set;
  }
  if (!set) return std::string(CLIPBOARD_BUSY);
  return std::nullopt;
}

void save_image_as(HWND owner, const std::filesystem::path& path) {
  std::string name = path.has_filename() ? path_to_utf8(path.filename()) : "image";
  // The dialog wants its default extension without the dot, so .png is passed as png.
  std::string extension = path.has_extension() ? path_to_utf8(path.extension()).substr(1) : "";
  auto target = save_file_dialog(
      owner, "Save Image", {{"Images", "*.png;*.jpg;*.jpeg;*.gif;*.svg;*.webp"}}, name, extension);
  if (!target) return;
  // Copied beside the target, flushed and renamed over it: a copy over the file itself would
  // leave the user's earlier file cut short when it fails.
  auto bytes = read_file(path);
  // A failed read becomes a failed Status, so read and write errors share the one message below.
  Status saved = bytes ? write_file_atomically(path_from_utf8(*target), *bytes)
                       : fail(std::move(bytes.error()));
  if (!saved) show_error(owner, "Could not save the image: " + saved.error().format_message());
}

}  // namespace corvanel::win
