// The structural dump of the option records (the defaults are pinned end to end).
#include "options/dump.h"

#include <gtest/gtest.h>

namespace kiv::options {
namespace {

// Builds one ListingOptions with many values set and compares its whole dump with a literal, so
// nesting, indentation and field order are checked together. Fields left alone appear with their
// defaults, which means that changing a default in the records changes the expected text too. A
// field added to the dump, renamed or moved has to be carried into the literal.
TEST(Dump, NestsVariantsWithDataListsAndTexts) {
  ListingOptions options;
  // A depth of 0 shows that a present zero is printed as Some rather than taken for no limit.
  options.dir_action = {.kind = DirAction::Recurse, .recurse = {.tree = true, .max_depth = 0}};
  options.filter.sort_field = {.kind = SortKey::Size};
  options.filter.ignore_patterns.patterns.push_back(*text::Glob::compile("*.o"));
  // A pattern that itself holds quotes checks that they come out escaped inside the quoted form.
  // The results of compile are dereferenced unchecked, so both patterns have to be valid globs.
  options.filter.ignore_patterns.patterns.push_back(*text::Glob::compile("\"x\""));
  TableOptions table;
  table.size_format = SizeFormat::JustBytes;
  // Turns modified off explicitly, so created is the one time printed as true. The permissions,
  // filesize and user columns are true in the expected text without being set here.
  table.columns.time_types = {.modified = false, .created = true};
  // The deepest nesting of the dump: the time types lie inside columns, table, details and grid
  // details, so a wrong level in one function shifts the lines below it.
  options.view.mode = GridDetailsOptions{.grid = {.across = true},
                                         .details = {.table = table, .header = true},
                                         .row_threshold = {RowThreshold::MinimumRows, 5}};
  options.view.width = {WidthSetting::Set, 80};
  options.view.file_style.show_icons = {ShowIcons::On, 1};
  options.theme.definitions.zol = "a\tb\"c'\x1b";

  EXPECT_EQ(dump_options(options), R"(Options {
    dir_action: Recurse(
        RecurseOptions {
            tree: true,
            max_depth: Some(
                0,
            ),
        },
    ),
    filter: FileFilter {
        list_dirs_first: false,
        sort_field: Size,
        reverse: false,
        only_dirs: false,
        dot_filter: JustFiles,
        ignore_patterns: IgnorePatterns {
            patterns: [
                Glob {
                    pattern: "*.o",
                },
                Glob {
                    pattern: "\"x\"",
                },
            ],
        },
        git_ignore: Off,
    },
    view: View {
        mode: GridDetails(
            Options {
                grid: Options {
                    across: true,
                },
                details: Options {
                    table: Some(
                        Options {
                            size_format: JustBytes,
                            time_format: DefaultFormat,
                            user_format: Name,
                            columns: Columns {
                                time_types: TimeTypes {
                                    modified: false,
                                    changed: false,
                                    accessed: false,
                                    created: true,
                                },
                                inode: false,
                                links: false,
                                blocksize: false,
                                group: false,
                                git: false,
                                subdir_git_repos: false,
                                subdir_git_repos_no_stat: false,
                                octal: false,
                                security_context: false,
                                permissions: true,
                                filesize: true,
                                user: true,
                            },
                        },
                    ),
                    header: true,
                    xattr: false,
                    secattr: false,
                    mounts: false,
                },
                row_threshold: MinimumRows(
                    5,
                ),
            },
        ),
        width: Set(
            80,
        ),
        file_style: Options {
            classify: JustFilenames,
            show_icons: On(
                1,
            ),
            embed_hyperlinks: Off,
        },
        deref_links: false,
    },
    theme: Options {
        use_colours: Automatic,
        colour_scale: Fixed,
        definitions: Definitions {
            ls: None,
            zol: Some(
                "a\tb\"c'\u{1b}",
            ),
        },
    },
})");
}

}  // namespace
}  // namespace kiv::options
