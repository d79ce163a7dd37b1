// The local HTTP server that ctest starts around app_tests (tools/http-test-server): its base
// address, read from the port file the server writes. Its routes are listed in the script.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <string>

namespace corvanel::testing {

inline std::optional<std::string> http_test_server_base() {
  std::ifstream in(CORVANEL_HTTP_SERVER_PORT_FILE);
  int port = 0;
  if (!(in >> port) || port <= 0) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(port);
}

// Same bytes as the server's pattern for /body.
inline std::string server_pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// For tests that need the server: skips with the way to start it when it is not running.
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto base = http_test_server_base();
    if (!base) {
      GTEST_SKIP() << "no local HTTP server: run through ctest, or start it with "
                      "tools/http-test-server start build/win/http-test-server";
    }
    base_ = *base;
  }
  std::string url(const std::string& path) const { return base_ + path; }

  std::string base_;
};

}  // namespace corvanel::testing
