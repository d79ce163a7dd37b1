#include "util/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace corvanel {
namespace {

struct FoldTokenizer {
  fts5_tokenizer_v2* parent = nullptr;
  Fts5Tokenizer* parent_instance = nullptr;
};

// The caller's callback, passed through the wrapped tokenizer.
struct TokenSink {
  void* context;
  int (*emit)(void*, int, const char*, int, int, int);
  std::string folded;
};

// Every byte sequence folded is a two-byte UTF-8 letter whose lead byte is 0xC3 or 0xC5; a token
// without either byte is passed on as it is.
bool may_hold_ligature(std::string_view token) {
  return token.find_first_of("\xC3\xC5") != std::string_view::npos;
}

int fold_token(void* context, int flags, const char* token, int size, int start, int end) {
  auto* sink = static_cast<TokenSink*>(context);
  std::string_view text(token, static_cast<std::size_t>(size));
  if (!may_hold_ligature(text)) return sink->emit(sink->context, flags, token, size, start, end);
  try {
    sink->folded = fold_ligatures(text);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return sink->emit(sink->context, flags, sink->folded.data(),
                    static_cast<int>(sink->folded.size()), start, end);
}

void delete_tokenizer(Fts5Tokenizer* instance) {
  auto* self = reinterpret_cast<FoldTokenizer*>(instance);
  if (self->parent_instance) self->parent->xDelete(self->parent_instance);
  delete self;
}

// The arguments are the wrapped tokenizer's name and its own arguments; unicode61 when none.
int create_tokenizer(void* user, const char** args, int count, Fts5Tokenizer** out) {
  auto* api = static_cast<fts5_api*>(user);
  const char* parent_name = count > 0 ? args[0] : "unicode61";
  auto* self = new (std::nothrow) FoldTokenizer;
  if (!self) return SQLITE_NOMEM;
  void* parent_user = nullptr;
  int rc = api->xFindTokenizer_v2(api, parent_name, &parent_user, &self->parent);
  if (rc == SQLITE_OK) {
    rc = self->parent->xCreate(parent_user, count > 0 ? args + 1 : nullptr,
                               count > 0 ? count - 1 : 0, &self->parent_instance);
  }
  if (rc != SQLITE_OK) {
    delete_tokenizer(reinterpret_cast<Fts5Tokenizer*>(self));
    return rc;
  }
  *out = reinterpret_cast<Fts5Tokenizer*>(self);
  return SQLITE_OK;
}

int tokenize(Fts5Tokenizer* instance, void* context, int flags, const char* text, int size,
             const char* locale, int locale_size,
             int (*emit)(void*, int, const char*, int, int, int)) {
  auto* self = reinterpret_cast<FoldTokenizer*>(instance);
  TokenSink sink{context, emit, {}};
  return self->parent->xTokenize(self->parent_instance, &sink, flags, text, size, locale,
                                 locale_size, fold_token);
}

// Counted as the index's bm25 counts each phrase's frequency in a row: one per instance.
void phrase_instances(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                      sqlite3_value**) {
  int phrases = api->xPhraseCount(fts);
  std::vector<std::int32_t> counts(static_cast<std::size_t>(std::max(phrases, 0)));
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK && phrase >= 0 && phrase < phrases) {
      ++counts[static_cast<std::size_t>(phrase)];
    }
  }
  if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  sqlite3_result_blob(context, counts.data(),
                      static_cast<int>(counts.size() * sizeof(std::int32_t)), SQLITE_TRANSIENT);
}

void index_rows(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                sqlite3_value**) {
  sqlite3_int64 rows = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  sqlite3_result_int64(context, rows);
}

void index_tokens(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                  sqlite3_value**) {
  sqlite3_int64 tokens = 0;
  int rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  sqlite3_result_int64(context, tokens);
}

// The connection's FTS5 interface, or SQLite's result code (busy, when another program holds
// the schema).
int fts5_api_of(sqlite3* db, fts5_api** api) {
  *api = nullptr;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(api), "fts5_api_ptr", nullptr);
    rc = sqlite3_step(statement) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
  }
  sqlite3_finalize(statement);
  if (rc == SQLITE_OK && (!*api || (*api)->iVersion < 3)) rc = SQLITE_ERROR;
  return rc;
}

}  // namespace

std::string fold_ligatures(std::string_view token) {
  std::string out;
  out.reserve(token.size() + 4);
  for (std::size_t i = 0; i < token.size(); ++i) {
    unsigned char lead = static_cast<unsigned char>(token[i]);
    unsigned char next = i + 1 < token.size() ? static_cast<unsigned char>(token[i + 1]) : 0;
    const char* spelled = nullptr;
    if (lead == 0xC3 && next == 0xA6) spelled = "ae";
    if (lead == 0xC3 && next == 0x86) spelled = "AE";
    if (lead == 0xC5 && next == 0x93) spelled = "oe";
    if (lead == 0xC5 && next == 0x92) spelled = "OE";
    if (spelled) {
      out += spelled;
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

struct VerseTokenizer::Parts {
  fts5_tokenizer_v2* methods = nullptr;
  Fts5Tokenizer* instance = nullptr;
};

std::unique_ptr<VerseTokenizer> VerseTokenizer::open(sqlite3* db, int& rc) {
  fts5_api* api = nullptr;
  rc = fts5_api_of(db, &api);
  if (rc != SQLITE_OK) return nullptr;
  void* user = nullptr;
  fts5_tokenizer_v2* methods = nullptr;
  rc = api->xFindTokenizer_v2(api, FOLD_TOKENIZER_NAME, &user, &methods);
  if (rc != SQLITE_OK) return nullptr;
  const char* args[] = {"unicode61", "remove_diacritics", "2"};
  Fts5Tokenizer* instance = nullptr;
  rc = methods->xCreate(user, args, 3, &instance);
  if (rc != SQLITE_OK) return nullptr;
  std::unique_ptr<VerseTokenizer> tokenizer(new VerseTokenizer);
  tokenizer->parts_ = std::make_unique<Parts>(Parts{methods, instance});
  return tokenizer;
}

VerseTokenizer::~VerseTokenizer() {
  if (parts_ && parts_->instance) parts_->methods->xDelete(parts_->instance);
}

int VerseTokenizer::tokens(std::string_view text, bool query,
                           const std::function<int(std::string_view)>& each) {
  auto emit = [](void* context, int, const char* token, int size, int, int) {
    const auto& call = *static_cast<const std::function<int(std::string_view)>*>(context);
    return call(std::string_view(token, static_cast<std::size_t>(size)));
  };
  int flags = query ? FTS5_TOKENIZE_QUERY : FTS5_TOKENIZE_DOCUMENT;
  auto* context = const_cast<void*>(static_cast<const void*>(&each));
  return parts_->methods->xTokenize(parts_->instance, context, flags, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0, emit);
}

int register_search_index(sqlite3* db) {
  fts5_api* api = nullptr;
  if (int rc = fts5_api_of(db, &api); rc != SQLITE_OK) return rc;
  fts5_tokenizer_v2 tokenizer{2, create_tokenizer, delete_tokenizer, tokenize};
  int rc = api->xCreateTokenizer_v2(api, FOLD_TOKENIZER_NAME, api, &tokenizer, nullptr);
  if (rc == SQLITE_OK)
    rc = api->xCreateFunction(api, PHRASE_INSTANCES_FUNCTION, nullptr, phrase_instances, nullptr);
  if (rc == SQLITE_OK)
    rc = api->xCreateFunction(api, INDEX_ROWS_FUNCTION, nullptr, index_rows, nullptr);
  if (rc == SQLITE_OK) {
    rc = api->xCreateFunction(api, INDEX_TOKENS_FUNCTION, nullptr, index_tokens, nullptr);
  }
  return rc;
}

}  // namespace corvanel
