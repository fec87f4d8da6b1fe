// The help text and the version banner.
#include "options/help.h"

namespace kiv::options {

namespace {

// Where the lister's source lives, for the last line of the banner.
constexpr std::string_view SOURCE_REPOSITORY = "https://git.desktop-tools.example/kiv";

// Printed as it stands, with no link to the flag definitions: adding, renaming or dropping a flag
// means editing this text by hand, and a changed number of lines also makes the count of 62 in the
// header's comment wrong. Everything between the delimiters is output, including spaces, so the
// columns are aligned by hand and comments can't be placed inside. The closing delimiter must stay
// on its own line, since the break before it is what ends the last line of the help.
constexpr std::string_view HELP_TEXT = R"HELP(
Usage:
  kiv [options] [files...]

META OPTIONS
  -?, --help         show list of command-line options
  -v, --version      show version of kiv

DISPLAY OPTIONS
  -1, --oneline      show one entry on each line
  -l, --long         show a table of metadata for each file
  -G, --grid         display entries as a grid (default)
  -x, --across       fill the grid row by row instead of down
  -R, --recurse      descend into directories
  -T, --tree         descend into directories as a tree
  -F, --classify     mark names with an indicator of their type
  --colo[u]r=WHEN    when to use terminal colours (always, auto, never)
  --colo[u]r-scale   colour file sizes by their magnitude
  --icons            show an icon before each name
  --no-icons         don't display icons (always overrides --icons)
  --hyperlink        make each name a link to its file
  -w, --width COLS   fit the output to this many columns

FILTERING AND SORTING OPTIONS
  -a, --all                  show hidden and 'dot' files. Use this twice to also show the '.' and '..' directories
  -d, --list-dirs            list directories as files, not their contents
  -L, --level DEPTH          limit how deep to descend into directories
  -r, --reverse              reverse the sorting order
  -s, --sort SORT_FIELD      which field to sort entries by
  --group-directories-first  put directories before other files
  -D, --only-dirs            show directories only
  -I, --ignore-glob GLOBS    glob patterns (pipe-separated) of files to ignore
  --git-ignore               ignore files mentioned in '.gitignore'
  Valid sort fields:         name, Name, extension, Extension, size, type,
                             modified, accessed, created, inode, and none.
                             date, time, old, and new all refer to modified.

LONG VIEW OPTIONS
  -b, --binary             show sizes with binary prefixes (KiB, MiB)
  -B, --bytes              show sizes as plain byte counts
  -g, --group              show each file's group
  -h, --header             add a row naming the columns
  -H, --links              show each file's hard-link count
  -i, --inode              show each file's inode number
  -m, --modified           show the time of last modification
  -M, --mounts             show mount details (Linux only)
  -n, --numeric            show user and group ids instead of names
  -S, --blocksize          show the blocks each file takes up
  -t, --time FIELD         which timestamp field to list (modified, accessed, created)
  -u, --accessed           show the time of last access
  -U, --created            show the time of its creation
  --changed                show the time of the last status change
  --time-style             how to format timestamps (default, iso, long-iso, full-iso, relative)
  --no-permissions         hide the permissions column
  -o, --octal-permissions  show the permissions as an octal number
  --no-filesize            hide the file size column
  --no-user                hide the user column
  --no-time                hide all of the time columns
  --git                    show each file's git status
  --no-git                 suppress Git status (always overrides --git, --git-repos, --git-repos-no-status)
  --git-repos              list root of git-tree status
  -@, --extended           list each file's extended attributes and sizes
  -Z, --context            show each file's security context
)HELP";

}  // namespace

// Drops exactly one character, so the literal must keep its opening line break; without it the "U"
// of "Usage:" would be cut off. The result is a view into a constant with static lifetime, so
// nothing is copied and callers may keep it.
std::string_view help_text() {
  // The raw literal starts with a line break only to keep the text's first line aligned.
  return HELP_TEXT.substr(1);
}

// Returns an owned string, unlike `help_text`, because the banner is put together from two
// constants at each call.
std::string version_text() {
  // Both the version number and the "[+git]" mark are fixed text here, not taken from the build,
  // so they change only by editing this line. It already holds the first two of the three lines
  // with their breaks.
  std::string out = "kiv - A modern, maintained replacement for ls\nv0.12.0 [+git]\n";
  out += SOURCE_REPOSITORY;
  // The repository constant has no line break of its own, so the third line is ended here.
  out += '\n';
  return out;
}

}  // namespace kiv::options
