#include "ai/stored_rows.h"

namespace corvanel {

namespace {

// Reads the columns in order into the fields; stops at the first that fails.
class RowReader {
 public:
  explicit RowReader(Statement& row) : row_(row) {}
  RowReader& operator()(std::string& field) {
    if (!error_) {
      auto text = row_text(row_, index_);
      if (text) field = std::move(*text); else error_ = std::move(text.error());
    }
    ++index_;
    return *this;
  }
  RowReader& operator()(std::optional<std::string>& field) {
    if (!error_) {
      auto text = row_optional_text(row_, index_);
      if (text) field = std::move(*text); else error_ = std::move(text.error());
    }
    ++index_;
    return *this;
  }
  std::optional<CoreError>& error() { return error_; }

 private:
  Statement& row_;
  int index_ = 0;
  std::optional<CoreError> error_;
};

Result<AssetRecord> read_asset(Statement& row) {
  AssetRecord asset;
  RowReader read(row);
  read(asset.id)(asset.filename)(asset.mime)(asset.sourceUrl)(asset.attribution)(asset.createdAt);
  if (read.error()) return fail(std::move(*read.error()));
  return asset;
}

}  // namespace

Result<AskSession> ask_session_from_row(Statement& row) {
  AskSession session;
  RowReader read(row);
  read(session.id)(session.claudeSessionId)(session.title)(session.createdAt)(session.updatedAt);
  if (read.error()) return fail(std::move(*read.error()));
  return session;
}

Result<std::optional<AssetRecord>> asset_from_row(Statement& statement) {
  return statement.next_row(read_asset);
}

std::string text_or_question_mark(const std::optional<std::string>& text) {
  return text ? *text : std::string("?");
}

}  // namespace corvanel
