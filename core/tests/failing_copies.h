// Makes the copy of chosen files fail while it lives, as a full disk or a file held by another
// program would. Tests run as root here, whom permissions do not stop, so POSIX limits how large
// a file this process may write: the blocked files must be larger than FailingCopies::FITS bytes
// and the files meant to copy no larger. Windows holds the blocked files open without sharing.
#pragma once

#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>

#include <csignal>
#endif

namespace corvanel::testing {

class FailingCopies {
 public:
  static constexpr std::size_t FITS = 16;

  explicit FailingCopies(const std::vector<std::filesystem::path>& blocked) {
#ifdef _WIN32
    for (const auto& path : blocked) {
      held_.push_back(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    }
#else
    (void)blocked;
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = FITS;
    setrlimit(RLIMIT_FSIZE, &limit);
#endif
  }
  FailingCopies(const FailingCopies&) = delete;
  FailingCopies& operator=(const FailingCopies&) = delete;
  ~FailingCopies() {
#ifdef _WIN32
    for (HANDLE handle : held_) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
#else
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
#endif
  }

 private:
#ifdef _WIN32
  std::vector<HANDLE> held_;
#else
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
#endif
};

}  // namespace corvanel::testing
