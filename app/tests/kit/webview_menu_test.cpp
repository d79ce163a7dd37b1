/*
 * Tests the context menu of a page: which items a request yields, and what the actions do once
 * chosen. A test fills in a PageContextMenuRequest and hands it to page_context_menu_items or
 * straight to run_page_menu_action, so no menu has to be shown. Message boxes, the save dialog and
 * opened links are caught by the recorders in the fixture, while the clipboard and the image files
 * on disk are real.
 */
#include "kit/webview_menu.h"

#include <gtest/gtest.h>
#include <wincodec.h>

#include <fstream>

#include "kit/clipboard.h"
#include "kit/test_window.h"
#include "kit_test_support.h"
#include "util/platform.h"

namespace corvanel::win {
namespace {

using test::RecordedBoxes;
using test::RecordedShell;
using test::TempFolder;
using test::TestWindow;

constexpr std::string_view ORIGIN = "https://corvanel.localhost/";

// Writes a W × H picture through WIC: PNG as 32-bit BGRA, JPEG as 24-bit BGR.
void encode_image(const std::filesystem::path& path, const GUID& container, UINT width, UINT height,
                  const std::string& bgra) {
  // Declared first so that it is destroyed last, after the COM pointers below have released their
  // objects.
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory,
                                            reinterpret_cast<void**>(factory.put())));
  ComPtr<IWICStream> stream;
  ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(stream.put()));
  ASSERT_HRESULT_SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
  ComPtr<IWICBitmapEncoder> encoder;
  ASSERT_HRESULT_SUCCEEDED(factory->CreateEncoder(container, nullptr, encoder.put()));
  ASSERT_HRESULT_SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
  ComPtr<IWICBitmapFrameEncode> frame;
  ASSERT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr));
  ASSERT_HRESULT_SUCCEEDED(frame->Initialize(nullptr));
  ASSERT_HRESULT_SUCCEEDED(frame->SetSize(width, height));
  bool png = container == GUID_ContainerFormatPng;
  WICPixelFormatGUID format = png ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  // WIC takes the format by pointer because an encoder may swap in another one; PNG and JPEG each
  // accept the format chosen here.
  ASSERT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&format));
  std::string pixels;
  // For JPEG the fourth byte of each pixel is left out, so 8 × 8 pixels shrink from 256 to 192
  // bytes, in rows of 24 bytes without padding.
  for (size_t i = 0; i < bgra.size(); i += 4) pixels.append(bgra, i, png ? 4 : 3);
  UINT stride = width * (png ? 4 : 3);
  ASSERT_HRESULT_SUCCEEDED(frame->WritePixels(height, stride, static_cast<UINT>(pixels.size()),
                                              reinterpret_cast<BYTE*>(pixels.data())));
  // The frame has to be committed before the encoder; the file is complete only after both.
  ASSERT_HRESULT_SUCCEEDED(frame->Commit());
  ASSERT_HRESULT_SUCCEEDED(encoder->Commit());
}

// Gives nullopt when the clipboard cannot be opened, lacks the format or its memory cannot be
// locked. The bytes are copied out before the clipboard is closed, because the handle stays its
// property and must not be freed here. GlobalSize may report more than was asked for, so the
// result can carry extra bytes at its end.
std::optional<std::string> clipboard_data(UINT format) {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> bytes;
  if (HANDLE data = GetClipboardData(format)) {
    if (const void* memory = GlobalLock(data)) {
      bytes.emplace(static_cast<const char*>(memory), GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return bytes;
}

// A data folder with a stored asset folder, a main window stand-in and recorded boxes.
struct MenuFixture {
  TempFolder data;
  TestWindow window;
  RecordedBoxes boxes;
  RecordedShell shell;
  MenuFixture() { std::filesystem::create_directories(data.path() / "assets"); }
  // A request with nothing under the pointer; tests add a selection, link or image to it.
  PageContextMenuRequest request() const {
    PageContextMenuRequest r;
    r.main_window = window.get();
    r.page_origin = std::string(ORIGIN);
    r.data_folder = data.path();
    return r;
  }
  PageContextMenuRequest image(std::string address) const {
    auto r = request();
    r.image = std::move(address);
    return r;
  }
};

TEST(PageContextMenu, ItemsFollowWhatLiesUnderThePointer) {
  MenuFixture f;
  struct Case {
    bool selection;
    std::optional<std::string> link, image;
    std::vector<int> ids;
  };
  // A selection gives item 1, a link 2 and 3, an image 4 and 5, joined in that order. The
  // application's own origin suppresses the items of a link but not those of an image.
  const Case cases[] = {
      {false, {}, {}, {}},  // plain text: no menu at all
      {true, {}, {}, {1}},
      {false, "https://example.org/", {}, {2, 3}},
      {false, "https://corvanel.localhost/ref/John.3.16", {}, {}},  // our own scripture link
      {false, {}, "https://example.org/x.png", {4, 5}},
      {true, "mailto:a@example.org", "https://corvanel.localhost/asset/a.png", {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    auto r = f.request();
    r.has_selection = c.selection;
    r.link = c.link;
    r.image = c.image;
    std::vector<int> ids;
    for (const auto& item : page_context_menu_items(r)) ids.push_back(item.id);
    EXPECT_EQ(ids, c.ids) << c.link.value_or("-") << " " << c.image.value_or("-");
  }
}

TEST(PageContextMenu, OpenLinkOpensOnlyWebAndMailAddresses) {
  MenuFixture f;
  // The action has to filter by itself, since no item list stands before it here. httpsx shows
  // that starting with "https" is not enough, and the last two that the own origin is refused in
  // either letter case.
  for (std::string link :
       {"https://example.org/a", "mailto:a@example.org", "file:///C:/Windows/notepad.exe",
        "httpsx://example.org", "https://corvanel.localhost/asset/a.png",
        "HTTPS://CORVANEL.LOCALHOST/"}) {
    auto r = f.request();
    r.link = link;
    run_page_menu_action(r, PAGE_MENU_OPEN_LINK);
  }
  EXPECT_EQ(f.shell.opened,
            (std::vector<std::string>{"https://example.org/a", "mailto:a@example.org"}));
}

TEST(PageContextMenu, CopyImageOfAPngGivesABottomUpDibAndThePngBytes) {
  MenuFixture f;
  // 2 × 2, top row red then green, bottom row blue then white (BGRA).
  const std::string pixels("\x00\x00\xFF\xFF\x00\xFF\x00\xFF\xFF\x00\x00\xFF\xFF\xFF\xFF\xFF", 16);
  auto png = f.data.path() / "assets" / "fig.png";
  encode_image(png, GUID_ContainerFormatPng, 2, 2, pixels);
  run_page_menu_action(f.image("https://corvanel.localhost/asset/fig.png"), PAGE_MENU_COPY_IMAGE);
  // boxes[0] is evaluated only if the check fails, and then there is a box to show.
  EXPECT_TRUE(f.boxes.boxes.empty()) << f.boxes.boxes[0].text;

  auto dib = clipboard_data(CF_DIB);
  ASSERT_TRUE(dib);
  ASSERT_GE(dib->size(), 40u + 16u);
  BITMAPINFOHEADER header{};
  memcpy(&header, dib->data(), sizeof(header));
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 2);
  EXPECT_EQ(header.biHeight, 2);  // positive: bottom-up
  EXPECT_EQ(header.biBitCount, 32);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.biSizeImage, 16u);
  // Each row is 2 * 4 = 8 bytes, so the first stored row starts at offset 40, right after the
  // header, and the second at 48.
  EXPECT_EQ(dib->substr(40, 8), pixels.substr(8, 8)) << "the first stored row is the bottom one";
  EXPECT_EQ(dib->substr(48, 8), pixels.substr(0, 8));

  auto stored = read_file(png);
  ASSERT_TRUE(stored);
  // Registering the same name again yields the same format number, which is how the test finds
  // what the action stored.
  auto png_bytes = clipboard_data(RegisterClipboardFormatW(L"PNG"));
  ASSERT_TRUE(png_bytes);
  EXPECT_EQ(png_bytes->substr(0, stored->size()), *stored);
}

TEST(PageContextMenu, CopyImageOfAJpegGivesTheDibOnly) {
  MenuFixture f;
  auto jpeg = f.data.path() / "claude-workspace" / "sessions" / "s1" / "photo.jpg";
  std::filesystem::create_directories(jpeg.parent_path());
  // Only the size is checked later, not the pixels, as JPEG is lossy: 40 bytes of header plus 8 *
  // 8 * 4 = 256 make 296.
  encode_image(jpeg, GUID_ContainerFormatJpeg, 8, 8, std::string(8 * 8 * 4, '\x80'));
  run_page_menu_action(f.image("https://corvanel.localhost/session/s1/photo.jpg"),
                       PAGE_MENU_COPY_IMAGE);
  EXPECT_TRUE(f.boxes.boxes.empty());
  auto dib = clipboard_data(CF_DIB);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->size(), 40u + 8 * 8 * 4);
  // A PNG from an earlier copy must not linger beside the new picture, or a program that prefers
  // PNG would paste the wrong one.
  EXPECT_FALSE(clipboard_data(RegisterClipboardFormatW(L"PNG")));
}

TEST(PageContextMenu, ImageFailuresEachEndInOneMessage) {
  MenuFixture f;
  std::string png_address = "https://corvanel.localhost/asset/fig.png";
  encode_image(f.data.path() / "assets" / "fig.png", GUID_ContainerFormatPng, 1, 1,
               std::string("\x10\x20\x30\xFF", 4));
  { std::ofstream(f.data.path() / "assets" / "broken.png") << "\x89PNG not really"; }
  struct Case {
    std::string address;
    std::string message_start;  // empty: nothing is shown
    bool busy = false;
  };
  // An address that climbs out of the asset folder ends silently, unlike a missing or damaged
  // file, which is reported.
  const Case cases[] = {
      {"https://example.org/outside.png", std::string(NOT_STORED_IMAGE)},
      {"https://corvanel.localhost/asset/../library.sqlite", ""},
      {"https://corvanel.localhost/asset/missing.png", "Could not read the image: "},
      {"https://corvanel.localhost/asset/broken.png", "Could not read the image: "},
      {png_address, std::string(CLIPBOARD_BUSY), true},
  };
  for (const auto& c : cases) {
    f.boxes.boxes.clear();
    {
      // The holder lives only inside this block, so the clipboard is free again before the next
      // case.
      std::optional<test::ClipboardHolder> holder;
      if (c.busy) holder.emplace();
      run_page_menu_action(f.image(c.address), PAGE_MENU_COPY_IMAGE);
    }
    if (c.message_start.empty()) {
      EXPECT_TRUE(f.boxes.boxes.empty()) << c.address;
      continue;
    }
    // An ASSERT, because the lines below index the first box.
    ASSERT_EQ(f.boxes.boxes.size(), 1u) << c.address;
    EXPECT_TRUE(f.boxes.boxes[0].text.starts_with(c.message_start)) << f.boxes.boxes[0].text;
    EXPECT_EQ(f.boxes.boxes[0].owner, f.window.get());
  }
}

TEST(PageContextMenu, CopyLinkOnABusyClipboardSaysSo) {
  MenuFixture f;
  auto r = f.request();
  r.link = "https://example.org/";
  // Held until the test ends, so trying again cannot make the copy succeed.
  test::ClipboardHolder holder;
  run_page_menu_action(r, PAGE_MENU_COPY_LINK);
  ASSERT_EQ(f.boxes.boxes.size(), 1u);
  EXPECT_EQ(f.boxes.boxes[0].text, CLIPBOARD_BUSY);
}

TEST(PageContextMenu, SaveImageAsSuggestsTheNameAndCopiesTheFile) {
  MenuFixture f;
  std::ofstream(f.data.path() / "assets" / "diagram") << "svg-ish bytes";
  TempFolder target;
  f.shell.save_path = path_to_utf8(target.path() / "copy");
  std::ofstream(target.path() / "copy") << "old";
  run_page_menu_action(f.image("https://corvanel.localhost/asset/diagram"), PAGE_MENU_SAVE_IMAGE);
  EXPECT_EQ(f.shell.suggested_name, "diagram");
  EXPECT_EQ(f.shell.suggested_extension, "");
  EXPECT_EQ(read_file(target.path() / "copy").value_or(""), "svg-ish bytes");
  EXPECT_TRUE(f.boxes.boxes.empty()) << f.boxes.boxes[0].text;
}

// Replacing the user's file in place would leave it cut short when the copy fails half way.
TEST(PageContextMenu, AFailedSaveImageAsLeavesTheEarlierFileWhole) {
  MenuFixture f;
  std::ofstream(f.data.path() / "assets" / "map.png") << "new picture";
  TempFolder target;
  f.shell.save_path = path_to_utf8(target.path() / "map.png");
  std::ofstream(target.path() / "map.png") << "the earlier picture";
  // Makes each write step fail with the same error code.
  WriteFailureHook previous = set_write_failure_hook([](WriteStep) { return 112; });
  run_page_menu_action(f.image("https://corvanel.localhost/asset/map.png"), PAGE_MENU_SAVE_IMAGE);
  // Put back before the checks, because a failing ASSERT returns at once and would leave the hook
  // in place for later tests.
  set_write_failure_hook(previous);
  ASSERT_EQ(f.boxes.boxes.size(), 1u);
  EXPECT_TRUE(f.boxes.boxes[0].text.starts_with("Could not save the image: "))
      << f.boxes.boxes[0].text;
  EXPECT_EQ(read_file(target.path() / "map.png").value_or(""), "the earlier picture");
  // The one entry left is the earlier file, so no temporary file stays behind in the target
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.path()), {}), 1);
}

TEST(PageContextMenu, CopyRunsThePageCopyCommand) {
  MenuFixture f;
  auto r = f.request();
  r.has_selection = true;
  int copies = 0;
  // The action copies the selection through this callback and must call it exactly once.
  r.copy_selection = [&] { ++copies; };
  run_page_menu_action(r, PAGE_MENU_COPY);
  EXPECT_EQ(copies, 1);
}

}  // namespace
}  // namespace corvanel::win
