/*
 * Checks which strings pass as a bare host, how hosts saved in the setting store override the
 * built-in ones, and how the hosts in use fill address placeholders. A saved value goes through
 * read_service_hosts into a ServiceHosts, from which the download pattern is built. The last test
 * changes hosts that service_hosts() hands to later callers too, so it puts the former ones back.
 */
#include "library/service_hosts.h"

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "scripture/setting_store.h"

namespace corvanel {
namespace {

TEST(ServiceHosts, PlainHostNamesOnly) {
  struct Case {
    const char* host;
    bool plain;
  };
  // A port is optional, but its colon needs a name before it and digits after it; six digits are
  // too many.
  const Case cases[] = {
      {"ebible.org", true},         {"www.gutenberg.org", true}, {"127.0.0.1:8080", true},
      {"mirror-1.example", true},   {"", false},                 {"evil.example/x", false},
      {"user@ebible.org", false},   {"ebible.org:", false},      {"ebible.org:123456", false},
      {"-bad.example", false},      {"host name", false},        {"ébible.org", false},
      {"ebible.org?x=1", false},    {":80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_host_name(c.host), c.plain) << c.host;
}

class ServiceHostSettings : public testing::StoreTest {};

TEST_F(ServiceHostSettings, StoredHostsReplaceTheDefaultsAndBadOnesAreIgnored) {
  EXPECT_EQ(read_service_hosts(*store_).ebible, "ebible.org");
  EXPECT_EQ(read_service_hosts(*store_).gutenberg, "www.gutenberg.org");

  ASSERT_TRUE(save_setting(*store_, EBIBLE_HOST_KEY, "\"mirror.example:8443\""));
  ASSERT_TRUE(save_setting(*store_, GUTENBERG_HOST_KEY, "\"evil.example/steal?\""));
  const ServiceHosts hosts = read_service_hosts(*store_);
  EXPECT_EQ(hosts.ebible, "mirror.example:8443");
  EXPECT_EQ(hosts.gutenberg, "www.gutenberg.org");
  EXPECT_EQ(ebible_epub_url_pattern(hosts), "https://mirror.example:8443/epub/{id}.epub");

  // This is a JSON number where a quoted string is needed, so the default returns instead of the
  // mirror saved above.
  ASSERT_TRUE(save_setting(*store_, EBIBLE_HOST_KEY, "42"));
  EXPECT_EQ(read_service_hosts(*store_).ebible, "ebible.org");
}

TEST(ServiceHosts, UsedHostsReachNewAddresses) {
  const ServiceHosts before = service_hosts();
  use_service_hosts({"mirror.example", "books.example"});
  EXPECT_EQ(fill_host_placeholders("https://{gutenbergHost}/ebooks/1", service_hosts()),
            "https://books.example/ebooks/1");
  use_service_hosts(before);
}

}  // namespace
}  // namespace corvanel
