/*
 * Converts import failures to and from CoreError and words them for the reader. Cancellation keeps
 * its own kind in both directions, so it is not mistaken for a failure, and a wrapped CoreError
 * passes through intact.
 */
#include "epub/import_error.h"

#include <fmt/format.h>

namespace corvanel {

ImportError ImportError::from_core_error(CoreError error) {
  if (error.is_cancelled()) return cancelled();
  return {Core{std::move(error)}};
}

std::string ImportError::message() const {
  // Has one overload per alternative of value and no catch-all, so a new alternative does not
  // compile until it is given a message here.
  struct Visitor {
    std::string operator()(const NotZip&) const {
      return "The file is not a valid EPUB (it isn't a zip archive).";
    }
    std::string operator()(const NoPackage&) const { return "The EPUB has no package (OPF) file."; }
    std::string operator()(const Missing& e) const {
      return fmt::format("The EPUB is missing {}.", e.entry_name);
    }
    std::string operator()(const NoBibleBooks&) const {
      return "No Bible books were recognised in this EPUB.";
    }
    std::string operator()(const StructureMismatch& e) const {
      // The order of the arguments matters: counts of 3 and 40 read "only 3 of 40 recognised
      // books".
      return fmt::format(
          "This EPUB doesn't follow the Bible's book, chapter and verse structure (it has no "
          "verse numbers, and only {} of {} recognised books have the expected chapters). It "
          "looks like a retelling or story Bible, so it can't be mapped reliably. Nothing was "
          "imported.",
          e.books_with_expected_chapters, e.books_considered);
    }
    std::string operator()(const Cancelled&) const { return "Import was cancelled."; }
    std::string operator()(const AlreadyInstalled& e) const {
      return fmt::format("This EPUB is already installed ({}).", e.version_id);
    }
    std::string operator()(const Core& e) const { return e.error.format_message(); }
  };
  return std::visit(Visitor{}, value);
}

CoreError ImportError::into_core_error() && {
  if (is<Cancelled>()) return CoreError::cancelled();
  // Moves the wrapped error out, hence the && qualifier; going through message() would reduce it
  // to text.
  if (auto* core = std::get_if<Core>(&value)) return std::move(core->error);
  return CoreError::message(message());
}

}  // namespace corvanel
