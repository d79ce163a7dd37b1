/*
 * Inverts the canon's alias index into one list of keys per book id, adds each given native name
 * as a further key, and hands the given maps on inside the result.
 */
#include "canon/book_name_groups.h"

#include <map>

namespace corvanel {

BookNameGroups book_name_groups(StringMap<std::string> native_names,
                                StringMap<ChapterRange> chapter_ranges) {
  const Canon& canon = global_canon();
  // Sorted by id in byte order, which is what the groups promise.
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& [key, book_ids] : canon.alias_index) {
    for (const std::string& id : book_ids) names[id].push_back(key);
  }
  for (const auto& [id, native] : native_names) {
    std::string key = normalize_book_name(native);
    // A name without letters or digits would give the empty key, so it is left out.
    if (!key.empty()) names[id].push_back(std::move(key));
  }
  BookNameGroups groups;
  groups.groups.reserve(names.size());
  for (auto& [id, list] : names) groups.groups.push_back({id, std::move(list)});
  groups.canon = &canon;
  // Moved only now, since the loop above still reads the names.
  groups.native_names = std::move(native_names);
  groups.chapter_ranges = std::move(chapter_ranges);
  return groups;
}

}  // namespace corvanel
