// ImportError: what went wrong between an EPUB file and a stored version, in words for the
// reader of the library. Job bodies turn it into a CoreError at the import's boundary.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "util/error.h"

namespace corvanel {

struct ImportError {
  struct NotZip {};
  struct NoPackage {};
  struct Missing {
    std::string entry_name;
  };
  struct NoBibleBooks {};
  struct StructureMismatch {
    std::uint64_t books_with_expected_chapters = 0;
    std::uint64_t books_considered = 0;
  };
  struct Cancelled {};
  struct AlreadyInstalled {
    std::string version_id;
  };
  struct Core {
    CoreError error;
  };

  std::variant<NotZip, NoPackage, Missing, NoBibleBooks, StructureMismatch, Cancelled,
               AlreadyInstalled, Core>
      value;

  static ImportError not_zip() { return {NotZip{}}; }
  static ImportError no_package() { return {NoPackage{}}; }
  static ImportError missing(std::string entry_name) { return {Missing{std::move(entry_name)}}; }
  static ImportError no_bible_books() { return {NoBibleBooks{}}; }
  static ImportError structure_mismatch(std::uint64_t with_expected, std::uint64_t considered) {
    return {StructureMismatch{with_expected, considered}};
  }
  static ImportError cancelled() { return {Cancelled{}}; }
  static ImportError already_installed(std::string version_id) {
    return {AlreadyInstalled{std::move(version_id)}};
  }
  // CoreError::Cancelled becomes Cancelled; every other error is wrapped unchanged.
  static ImportError from_core_error(CoreError error);

  template <typename Variant>
  bool is() const {
    return std::holds_alternative<Variant>(value);
  }

  std::string message() const;
  // Cancelled becomes CoreError::Cancelled, Core gives back its error, the rest a Message.
  CoreError into_core_error() &&;
};

template <typename T>
using ImportResult = std::expected<T, ImportError>;

inline std::unexpected<ImportError> fail(ImportError error) {
  return std::unexpected<ImportError>(std::move(error));
}

}  // namespace corvanel
