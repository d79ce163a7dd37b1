// Version ids held by imports that are running in this process. An import only stores its id at
// its last step, so installed ids alone cannot keep two imports that run side by side apart: both
// would derive the same id and the second would replace the first's text and stored copy.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/sqlite.h"
#include "util/string_hash.h"

namespace corvanel {

// Holds one id for the life of an import; releasing it (destruction) lets the id be derived again.
class VersionIdClaim {
 public:
  VersionIdClaim() = default;
  VersionIdClaim(VersionIdClaim&& other) noexcept;
  VersionIdClaim& operator=(VersionIdClaim&& other) noexcept;
  VersionIdClaim(const VersionIdClaim&) = delete;
  VersionIdClaim& operator=(const VersionIdClaim&) = delete;
  ~VersionIdClaim();

  const std::string& id() const { return id_; }
  // Whether the id was derived here rather than given by the caller.
  bool derived() const { return derived_; }
  bool held() const { return held_; }

 private:
  friend VersionIdClaim claim_derived_version_id(const std::filesystem::path&, std::string_view,
                                                 const StringSet&);
  friend Result<VersionIdClaim> claim_given_version_id(std::string);
  VersionIdClaim(std::string id, bool derived);
  void release() noexcept;

  std::string id_;
  bool derived_ = false;
  bool held_ = false;
};

// derive_version_id against the installed ids and every id a running import holds, claimed in
// the same step so that no other import can derive it meanwhile.
VersionIdClaim claim_derived_version_id(const std::filesystem::path& path,
                                        std::string_view package_title,
                                        const StringSet& installed_ids);

// An id the caller fixed (a catalogue install, a re-import). Fails while another running import
// holds it, since one of the two would silently replace the other.
Result<VersionIdClaim> claim_given_version_id(std::string id);

// Inside the storing transaction, for a derived id: fails when a version row with the id exists
// by now, rather than replacing a version the import never meant to touch.
Status ensure_version_id_unused(Connection& writer, std::string_view id);

}  // namespace corvanel
