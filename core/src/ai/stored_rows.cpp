/*
 * Fills records from a statement's columns; one column that fails to read fails the whole record.
 * asset_from_row also advances its statement, while ask_session_from_row reads the row it is
 * handed.
 */
#include "ai/stored_rows.h"

namespace corvanel {

namespace {

Result<AssetRecord> read_asset(Statement& row) {
  AssetRecord asset;
  // The targets stand in the SELECT order of ORPHAN_ASSETS_SQL; a column moved there must move
  // here too.
  auto read = read_columns<TextCheck::Utf8>(row, asset.id, asset.filename, asset.mime,
                                            asset.sourceUrl, asset.attribution, asset.createdAt);
  if (!read) return fail(std::move(read.error()));
  return asset;
}

}  // namespace

Result<AskSession> ask_session_from_row(Statement& row) {
  AskSession session;
  auto read = read_columns<TextCheck::Utf8>(row, session.id, session.claudeSessionId, session.title,
                                            session.createdAt, session.updatedAt);
  if (!read) return fail(std::move(read.error()));
  return session;
}

Result<std::optional<AssetRecord>> asset_from_row(Statement& statement) {
  return statement.next_row(read_asset);
}

std::string text_or_question_mark(const std::optional<std::string>& text) {
  return text ? *text : std::string("?");
}

}  // namespace corvanel
