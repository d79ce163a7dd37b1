// The chapter view: the one JSON object (ChapterPayload) the reader page renders for a chapter of
// a Bible version or a story of a companion edition, with its title, annotations, studies,
// retellings and the verse to scroll to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scripture/chapter_cache.h"
#include "canon/chapter_ref.h"
#include "scripture/companion.h"
#include "scripture/reading_position.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/json.h"

namespace corvanel {

inline constexpr std::string_view CHAPTER_NOT_FOUND = "Chapter not found.";
inline constexpr std::string_view STORY_NOT_FOUND = "Story not found.";

struct ChapterView {
  // The ChapterPayload; members of every object in ascending byte order of their names.
  struct Payload {
    json::Value json;
  };
  // A text shown to the reader unchanged.
  struct NotFound {
    std::string message;
  };
  std::variant<Payload, NotFound> value;

  const json::Value* payload() const;
  const std::string* not_found() const;
};

// The payload of a Bible chapter or a companion story. With a cache the chapter HTML is looked up
// there first and a chapter read from the store is inserted. scroll_verse wins over the
// position's verse; both are in the version's numbering. A store failure is the CoreError; a
// missing chapter or story is NotFound.
Result<ChapterView> build_chapter_view(Store& store, ChapterCache* cache,
                                       const ReadingPosition& position,
                                       std::optional<std::int64_t> scroll_verse, bool flash);

// "John 3" (the version's book name, else the canon's, else the id), or a story's title (the
// edition's title when the story is missing).
Result<std::string> location_title(Store& store, const ReadingPosition& position);

// [{"id","title"}] of the studies linked to any of the chapters, most recently updated first.
Result<json::Value> studies_for_chapters(Store& store, const std::vector<ChapterRef>& chapters);
// [{"abbrev","idx","title","versionId"}] of the stories retelling any of the chapters.
Result<json::Value> retellings_for_chapters(Store& store, const std::vector<ChapterRef>& chapters);
// [{"label":"Genesis 6–7","ref":"GEN.6"}] per span.
json::Value story_passages_json(const std::vector<CompanionRef>& spans);

}  // namespace corvanel
