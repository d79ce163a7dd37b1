/*
 * Keeps a process-wide set of the version ids that running imports hold. Claiming enters an id
 * under a mutex, and the move-only VersionIdClaim takes it out again when it is destroyed or
 * assigned over. The check before storing asks the database instead, because the set knows nothing
 * of ids that are already installed.
 */
#include "library/version_id_claims.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "library/version_identity.h"

namespace corvanel {
namespace {

// lock guards ids: claiming and releasing both take it before they touch the set.
struct ClaimRegistry {
  std::mutex lock;
  StringSet ids;
};

ClaimRegistry& registry() {
  static ClaimRegistry instance;
  return instance;
}

}  // namespace

// Does not enter the id itself; the caller must have done so, because release() will erase it.
VersionIdClaim::VersionIdClaim(std::string id, bool derived)
    : id_(std::move(id)), derived_(derived), held_(true) {}

// Clearing the source's held_ leaves one owner, so the moved-from claim erases nothing when it
// dies.
VersionIdClaim::VersionIdClaim(VersionIdClaim&& other) noexcept
    : id_(std::move(other.id_)), derived_(other.derived_), held_(std::exchange(other.held_, false)) {}

VersionIdClaim& VersionIdClaim::operator=(VersionIdClaim&& other) noexcept {
  if (this != &other) {
    // Must come before id_ is overwritten, since release() finds the registry entry by id_.
    release();
    id_ = std::move(other.id_);
    derived_ = other.derived_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

VersionIdClaim::~VersionIdClaim() { release(); }

void VersionIdClaim::release() noexcept {
  if (!held_) return;
  held_ = false;
  ClaimRegistry& claims = registry();
  std::lock_guard guard(claims.lock);
  if (auto found = claims.ids.find(id_); found != claims.ids.end()) claims.ids.erase(found);
}

VersionIdClaim claim_derived_version_id(const std::filesystem::path& path,
                                        std::string_view package_title,
                                        const StringSet& installed_ids) {
  ClaimRegistry& claims = registry();
  std::lock_guard guard(claims.lock);
  // Claimed ids count as taken too: with kjv installed and kjv-2 held by a running import,
  // kjv.epub gets kjv-3.
  StringSet taken = installed_ids;
  taken.insert(claims.ids.begin(), claims.ids.end());
  std::string id = derive_version_id(path, package_title, taken);
  claims.ids.insert(id);
  return VersionIdClaim(std::move(id), true);
}

Result<VersionIdClaim> claim_given_version_id(std::string id) {
  ClaimRegistry& claims = registry();
  std::lock_guard guard(claims.lock);
  // insert reports false for an id already present, so test and claim are one step. Installed ids
  // are not consulted, which lets a re-import claim its own id.
  if (!claims.ids.insert(id).second) {
    return fail(CoreError::message(
        fmt::format("Another import is already installing the version {}. Try again when it has "
                    "finished.",
                    id)));
  }
  return VersionIdClaim(std::move(id), false);
}

Status ensure_version_id_unused(Connection& writer, std::string_view id) {
  auto statement = writer.query("SELECT 1 FROM version WHERE id = ?", id);
  if (!statement) return fail(std::move(statement.error()));
  // The 1 is a placeholder; only whether a row came back matters.
  auto row = statement->next_row([](Statement&) -> Result<int> { return 1; });
  if (!row) return fail(std::move(row.error()));
  if (*row) {
    return fail(CoreError::message(fmt::format(
        "Another version was installed as {} while this one was imported. Import it again.", id)));
  }
  return {};
}

}  // namespace corvanel
