// The records that stored conversations, Studies and Study images are read into, and their row
// readers; the queries belong to the operations that use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scripture/studies.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Fields keep the ask_session columns' names.
struct AskSession {
  std::string id;
  std::optional<std::string> claudeSessionId;
  std::optional<std::string> title;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const AskSession&) const = default;
};

// One row of `asset`: a file in the data folder's assets folder. Fields keep the columns' names.
struct Asset {
  std::string id;
  std::string filename;  // "{uuid}.{extension}"
  std::string mime;
  std::optional<std::string> sourceUrl;
  std::optional<std::string> attribution;
  std::string createdAt;
  bool operator==(const Asset&) const = default;
};
using AssetRecord = Asset;

inline constexpr std::string_view ASK_SESSION_COLUMNS = "id, claudeSessionId, title, createdAt, updatedAt";
inline constexpr std::string_view ORPHAN_ASSETS_SQL =
    "SELECT id, filename, mime, sourceUrl, attribution, createdAt FROM asset WHERE id NOT IN "
    "(SELECT assetId FROM study_asset)";

// One row in ASK_SESSION_COLUMNS order. (Studies: study_from_row of scripture/studies.h.)
Result<AskSession> ask_session_from_row(Statement& row);
// Steps the orphan-asset query once: the next record, nothing at the end.
Result<std::optional<AssetRecord>> asset_from_row(Statement& statement);

// The text, or "?" when there is none: an exit code a child ended without.
std::string text_or_question_mark(const std::optional<std::string>& text);

}  // namespace corvanel
