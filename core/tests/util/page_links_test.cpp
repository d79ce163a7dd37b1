/*
 * Checks two decisions about addresses met in pages. The first is whether a link may be handed to
 * the browser, with and without mail addresses. The second is which file an image address on the
 * program's own origin stands for, if any. Both get the origin passed in, and both tables lean on
 * odd spellings, since an address has to be judged by what it means and not by how it begins.
 */
#include "util/page_links.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

constexpr std::string_view ORIGIN = "https://corvanel.localhost/";

TEST(PageLinks, OnlyHttpHttpsAndMailtoLeaveForTheBrowser) {
  // The program's own host is recognised with other letter case, a final dot, a port or a user
  // name, and under http too. It has to match as a whole, though: corvanel.localhost.example.org
  // is a different site and opens.
  struct Case {
    std::string_view url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.org/page", true},
      {"http://example.org", true},
      {"HTTPS://Example.org/a?b#c", true},
      {"mailto:someone@example.org", true},
      {"MailTo:someone@example.org", true},
      {"https://user@example.org:8443/x", true},
      {"file:///C:/Windows/system32/calc.exe", false},
      {"javascript:alert(1)", false},
      {"ms-settings:", false},
      {"httpsx://example.org", false},  // a prefix test would have let these through
      {"https:example.org", false},
      {"https://", false},
      {"mailto:", false},
      {" https://example.org", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"", false},
      {"://example.org", false},
      // The program's own pages never leave, in any spelling of the host.
      {"https://corvanel.localhost/reader.html", false},
      {"HTTPS://CORVANEL.LOCALHOST/x", false},
      {"http://corvanel.localhost/x", false},
      {"https://corvanel.localhost./x", false},
      {"https://corvanel.localhost:443/x", false},
      {"https://x@corvanel.localhost/", false},
      {"https://corvanel.localhost.example.org/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_browser_link(c.url, ORIGIN), c.opens) << c.url;
    // Web links are the same without mail.
    bool mail = c.url.size() >= 7 && (c.url[0] == 'm' || c.url[0] == 'M');
    // The first letter is enough to spot mail here: the only other row starting with m,
    // "ms-settings:", opens in neither function. The length test keeps the empty address from
    // being indexed.
    EXPECT_EQ(is_web_link(c.url, ORIGIN), c.opens && !mail) << c.url;
  }
}

TEST(PageLinks, StoredImageAddressesResolveInsideTheirFolder) {
  const std::filesystem::path data = "/data";
  using Kind = StoredImage::Kind;
  // Stored comes with a path. Unusable means the address lies under one of the image routes but
  // names no file inside its folder; Foreign is everything else, including the program's other
  // pages. Escapes are decoded before the check, so %2e%2e counts as ".." and %5c as a separator.
  // Query and fragment are dropped first.
  struct Case {
    std::string address;
    Kind kind;
    std::filesystem::path path;
  };
  const Case cases[] = {
      {"https://corvanel.localhost/asset/map.png", Kind::Stored, data / "assets" / "map.png"},
      {"https://corvanel.localhost/session/s1/out/fig.png", Kind::Stored,
       data / "claude-workspace" / "sessions" / "s1" / "out" / "fig.png"},
      {"https://corvanel.localhost/asset//./a\\b.png", Kind::Stored,
       data / "assets" / "a" / "b.png"},
      {"https://corvanel.localhost/asset/my%20map.png?v=2#top", Kind::Stored,
       data / "assets" / "my map.png"},
      {"https://corvanel.localhost/asset/../library.sqlite", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/a/..\\..\\x.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/C:/x.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/%2e%2e/x.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/..%2Fx.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/..%5cx.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/a%3ab.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/a%00.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/a%2", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/%FF.png", Kind::Unusable, {}},
      {"https://corvanel.localhost/asset/", Kind::Unusable, {}},
      {"https://corvanel.localhost/reader.html", Kind::Foreign, {}},
      {"https://corvanel.localhost/assets/x.png", Kind::Foreign, {}},
      {"https://example.org/asset/x.png", Kind::Foreign, {}},
      {"data:image/png;base64,AAAA", Kind::Foreign, {}},
  };
  for (const auto& c : cases) {
    StoredImage got = resolve_stored_image(c.address, ORIGIN, data);
    EXPECT_EQ(got.kind, c.kind) << c.address;
    // The path means something only for a stored image, so it isn't compared for the other kinds.
    if (c.kind == Kind::Stored) EXPECT_EQ(got.path, c.path) << c.address;
  }
}

}  // namespace
}  // namespace corvanel
