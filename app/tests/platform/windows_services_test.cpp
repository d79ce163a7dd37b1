// Start-up's registration of the platform services.
#include "platform/windows_services.h"

#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "platform/http_win.h"
#include "util/platform_services.h"

namespace corvanel {
namespace {

// Checks that registration supplies the WinHTTP client and the credential store, and that a second
// call returns false and leaves the same objects in place, whichever test in the process
// registered first.
TEST(WindowsServices, RegistrationFillsTheCellOnceWithTheWindowsServices) {
  register_windows_platform_services();  // another test may have registered first
  auto client = platform_http_client();
  auto secrets = platform_secret_store();
  EXPECT_NE(dynamic_cast<WinHttpClient*>(client.get()), nullptr);
  EXPECT_NE(dynamic_cast<CredentialStore*>(secrets.get()), nullptr);

  EXPECT_FALSE(register_windows_platform_services());
  EXPECT_EQ(platform_http_client(), client) << "the first services stay";
  EXPECT_EQ(platform_secret_store(), secrets);
}

}  // namespace
}  // namespace corvanel
