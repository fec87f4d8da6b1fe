// The settings of the file-system layer, made from the options.
#include "main/fs_settings.h"

#include <variant>

namespace kiv::main {

namespace {

// Maps by enumerator rather than by a cast, so the two enums need not share an order or numbering.
// Without a default label, a compiler can warn when a new kind has no case here.
fs::SortKey::Kind sort_kind(options::SortKey::Kind kind) {
  using Key = options::SortKey;
  switch (kind) {
    case Key::Unsorted:
      return fs::SortKey::Unsorted;
    case Key::Name:
      return fs::SortKey::Name;
    case Key::Extension:
      return fs::SortKey::Extension;
    case Key::Size:
      return fs::SortKey::Size;
    case Key::FileInode:
      return fs::SortKey::FileInode;
    case Key::ModifiedDate:
      return fs::SortKey::ModifiedDate;
    case Key::AccessedDate:
      return fs::SortKey::AccessedDate;
    case Key::ChangedDate:
      return fs::SortKey::ChangedDate;
    case Key::CreatedDate:
      return fs::SortKey::CreatedDate;
    case Key::FileType:
      return fs::SortKey::FileType;
    case Key::ModifiedAge:
      return fs::SortKey::ModifiedAge;
    case Key::NameMixHidden:
      return fs::SortKey::NameMixHidden;
  }
  // Reached only by a value that matches no case. Falling off the end of a non-void function would
  // be undefined behaviour, so such a value sorts by name.
  return fs::SortKey::Name;
}

}  // namespace

fs::SortSettings sort_settings(const options::FileFilter& filter) {
  const fs::NameCase name_case = filter.sort_field.name_case == options::NameCase::ABCabc
                                     ? fs::NameCase::ABCabc
                                     : fs::NameCase::AaBbCc;
  return {
      .sort_field = {.kind = sort_kind(filter.sort_field.kind), .name_case = name_case},
      .reverse = filter.reverse,
      .list_dirs_first = filter.list_dirs_first,
  };
}

fs::ChildFilter child_filter(const options::FileFilter& filter) {
  return {.ignore_patterns = filter.ignore_patterns.patterns, .only_dirs = filter.only_dirs};
}

// The dot filter sets two fields: DotfilesAndDots starts at Dot and shows dotfiles, JustFiles
// starts at Entries and hides them, and any other value starts at Entries and shows them. The
// git_cache pointer is passed on without taking ownership.
fs::DirWalkSettings walk_settings(const options::FileFilter& filter, bool deref_links,
                                  const fs::GitIgnoreCheck* git_cache) {
  using options::DotFilter;
  return {
      .start = filter.dot_filter == DotFilter::DotfilesAndDots ? fs::DirPhase::Dot
                                                               : fs::DirPhase::Entries,
      .show_dotfiles = filter.dot_filter != DotFilter::JustFiles,
      .hide_git_ignored = filter.git_ignore == options::GitIgnoreMode::CheckAndIgnore,
      .git_cache = git_cache,
      .deref_links = deref_links,
  };
}

// Hiding ignored files needs the cache in every view. Otherwise only a git column calls for it, in
// a long view or in a grid of long tables.
bool wants_git_cache(const options::ListingOptions& options) {
  if (options.filter.git_ignore == options::GitIgnoreMode::CheckAndIgnore)
    return true;
  const options::DetailsOptions* details = nullptr;
  if (const auto* long_view = std::get_if<options::DetailsOptions>(&options.view.mode))
    details = long_view;
  else if (const auto* grid = std::get_if<options::GridDetailsOptions>(&options.view.mode))
    details = &grid->details;
  // The order of the tests matters: details stays null in other views, and table may be empty, so
  // each is checked before it is dereferenced.
  return details && details->table && details->table->columns.git;
}

}  // namespace kiv::main
