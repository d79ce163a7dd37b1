// The set-once cell behind the platform services.
#include "util/platform_services.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Reports status 200 without sending anything or calling the body sink. The tests compare only
// which object the cell returns.
class NullClient : public HttpClient {
 public:
  Result<std::uint16_t> request(const std::string&, const std::string&, const HttpHeaders&,
                                const std::optional<std::string>&, const HttpBodySink&,
                                const std::atomic<bool>&) override {
    return 200;
  }
};

// Keeps nothing: set reports success, yet get still finds no secret.
class NullSecrets : public SecretStore {
 public:
  std::optional<std::string> get() override { return std::nullopt; }
  std::expected<void, std::string> set(std::string_view) override { return {}; }
  void remove() override {}
};

TEST(PlatformServiceCell, EmptyUntilFilledThenKeepsTheFirstRecord) {
  PlatformServiceCell cell;
  EXPECT_EQ(cell.http_client(), nullptr);
  EXPECT_EQ(cell.secret_store(), nullptr);

  auto first_client = std::make_shared<NullClient>();
  auto first_secrets = std::make_shared<NullSecrets>();
  EXPECT_TRUE(cell.offer({first_client, first_secrets}));
  // The second offer is refused as a whole, and the two checks below show that neither member was
  // replaced.
  EXPECT_FALSE(cell.offer({std::make_shared<NullClient>(), std::make_shared<NullSecrets>()}));
  EXPECT_EQ(cell.http_client(), first_client);
  EXPECT_EQ(cell.secret_store(), first_secrets);
}

TEST(PlatformServiceCell, AnAbsentMemberReadsAsNotAvailable) {
  PlatformServiceCell cell;
  auto client = std::make_shared<NullClient>();
  // A record with a null member still fills the cell, so the gap is final: the later offer is
  // turned down although it holds just the missing part.
  ASSERT_TRUE(cell.offer({client, nullptr}));
  EXPECT_EQ(cell.http_client(), client);
  EXPECT_EQ(cell.secret_store(), nullptr);
  EXPECT_FALSE(cell.offer({nullptr, std::make_shared<NullSecrets>()})) << "even to fill a gap";
  EXPECT_EQ(cell.secret_store(), nullptr);
}

}  // namespace
}  // namespace corvanel
