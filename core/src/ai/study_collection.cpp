/*
 * Fills the collection from the store and keeps it in step after a delete. A reload replaces the
 * Studies, their search texts and then the passage links, and last drops a selection whose Study
 * is gone. A delete changes rows in one transaction, touches files only once that has succeeded,
 * and ends in a reload. The free functions need no store: they pick one Study's links from the
 * loaded list and render a Study as Markdown, which is also the body of its Ask context item.
 */
#include "ai/study_collection.h"

#include <filesystem>

#include "ai/studies_list.h"
#include "ai/workspace.h"
#include "util/uuid.h"

namespace corvanel {

namespace fs = std::filesystem;

Status StudyCollection::reload() {
  auto loaded = load_studies(*store);
  if (!loaded) return fail(std::move(loaded.error()));
  studies = std::move(*loaded);
  // Search texts pair with studies by index, so both are rebuilt before the links are read; a
  // failure there leaves the pair matching.
  search_texts.clear();
  for (const Study& study : studies) search_texts.push_back(study_search_text(study));
  auto all_refs = store->read([](Connection& c) { return all_study_refs(c); });
  if (!all_refs) return fail(std::move(all_refs.error()));
  refs = std::move(*all_refs);
  if (selected) {
    bool found = false;
    for (const auto& study : studies) found = found || study.id == *selected;
    if (!found) selected.reset();
  }
  return {};
}

Status StudyCollection::delete_study(std::string_view id) {
  fs::path assets_folder = dataFolder.path / "assets";
  auto removed = store->transaction([&](Connection& c) -> Result<std::vector<Asset>> {
    if (auto done = c.run("DELETE FROM study WHERE id = ?", id); !done) {
      return fail(std::move(done.error()));
    }
    // Prepared after the Study's row is deleted, in the same transaction, so the query runs
    // against the store without that Study.
    auto orphans = c.prepare(ORPHAN_ASSETS_SQL);
    if (!orphans) return fail(std::move(orphans.error()));
    std::vector<Asset> assets;
    for (;;) {
      auto next = asset_from_row(*orphans);
      if (!next) return fail(std::move(next.error()));
      if (!*next) break;
      assets.push_back(std::move(**next));
    }
    // The rows are collected first, so none is deleted while the query is still stepping.
    for (const auto& asset : assets) {
      if (auto done = c.run("DELETE FROM asset WHERE id = ?", asset.id); !done) {
        return fail(std::move(done.error()));
      }
    }
    return assets;
  });
  if (!removed) return fail(std::move(removed.error()));
  // A removed file cannot be rolled back, so files wait for the transaction; one that cannot be
  // removed does not fail the delete.
  for (const auto& asset : *removed) {
    // A file name that leads out of the assets folder loses its row but touches no file.
    auto file = resolve_inside_folder(assets_folder, asset.filename);
    if (!file) continue;
    std::error_code ignored;
    fs::remove(*file, ignored);
  }
  // Cleared here too, so the selection is gone even when the reload fails.
  if (selected && *selected == id) selected.reset();
  return reload();
}

std::vector<StudyRef> refs_of_study(const std::vector<StudyRef>& refs, std::string_view study_id) {
  std::vector<StudyRef> found;
  for (const auto& ref : refs) {
    if (ref.studyId == study_id) found.push_back(ref);
  }
  return found;
}

std::string study_markdown(const Study& study) {
  std::string text = "# Study: " + study.title + "\n\n## Question\n\n" + study.question +
                     "\n\n## Answer\n\n" + study.answerMarkdown + "\n";
  if (!study.userNotesMarkdown.empty()) {
    text += "\n## My notes\n\n" + study.userNotesMarkdown + "\n";
  }
  return text;
}

AskContextItem study_context_item(const Study& study) {
  return {new_uuid_v4(), AskContextKind::Study, "Study: " + study.title, study_markdown(study),
          std::nullopt};
}

}  // namespace corvanel
