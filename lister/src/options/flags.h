// The lister's table of command-line flags, and how a flag was named when it was given.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/result.h"

namespace kiv::options {

/// Whether a flag carries a value. No flag takes an optional one.
enum class FlagValue { NoValue, ValueRequired };

/// One entry of the flag table; entries are static and compared by address.
struct FlagSpec {
  std::string_view long_name;  ///< Without the leading "--".
  std::optional<char> short_letter;
  FlagValue value = FlagValue::NoValue;
  /// The accepted values that messages list, for some value-taking flags; the deduction may
  /// accept more.
  std::span<const std::string_view> choices = {};

  bool takes_value() const { return value == FlagValue::ValueRequired; }
};

namespace choices {
inline constexpr std::array<std::string_view, 3> COLOURS = {"always", "auto", "never"};
inline constexpr std::array<std::string_view, 12> SORTS = {
    "name",    "Name",     "size",    "extension", "Extension", "modified",
    "changed", "accessed", "created", "inode",     "type",      "none"};
inline constexpr std::array<std::string_view, 4> TIMES = {"modified", "changed", "accessed",
                                                          "created"};
inline constexpr std::array<std::string_view, 5> TIME_STYLES = {"default", "long-iso", "full-iso",
                                                                "iso", "relative"};
}  // namespace choices

/// Every flag, one constant each, in table order.
namespace flag {
using V = FlagValue;
inline constexpr FlagSpec VERSION{"version", 'v'};
inline constexpr FlagSpec HELP{"help", '?'};
inline constexpr FlagSpec ONELINE{"oneline", '1'};
inline constexpr FlagSpec LONG{"long", 'l'};
inline constexpr FlagSpec GRID{"grid", 'G'};
inline constexpr FlagSpec ACROSS{"across", 'x'};
inline constexpr FlagSpec RECURSE{"recurse", 'R'};
inline constexpr FlagSpec TREE{"tree", 'T'};
inline constexpr FlagSpec CLASSIFY{"classify", 'F'};
inline constexpr FlagSpec DEREFERENCE{"dereference", 'X'};
inline constexpr FlagSpec COLOR{"color", std::nullopt, V::ValueRequired, choices::COLOURS};
inline constexpr FlagSpec COLOUR{"colour", std::nullopt, V::ValueRequired, choices::COLOURS};
inline constexpr FlagSpec COLOR_SCALE{"color-scale", std::nullopt};
inline constexpr FlagSpec COLOUR_SCALE{"colour-scale", std::nullopt};
inline constexpr FlagSpec WIDTH{"width", 'w', V::ValueRequired};
inline constexpr FlagSpec ALL{"all", 'a'};
inline constexpr FlagSpec ALMOST_ALL{"almost-all", 'A'};
inline constexpr FlagSpec LIST_DIRS{"list-dirs", 'd'};
inline constexpr FlagSpec LEVEL{"level", 'L', V::ValueRequired};
inline constexpr FlagSpec REVERSE{"reverse", 'r'};
inline constexpr FlagSpec SORT{"sort", 's', V::ValueRequired, choices::SORTS};
inline constexpr FlagSpec DIRS_FIRST{"group-directories-first", std::nullopt};
inline constexpr FlagSpec IGNORE_GLOB{"ignore-glob", 'I', V::ValueRequired};
inline constexpr FlagSpec GIT_IGNORE{"git-ignore", std::nullopt};
inline constexpr FlagSpec ONLY_DIRS{"only-dirs", 'D'};
inline constexpr FlagSpec BINARY{"binary", 'b'};
inline constexpr FlagSpec BYTES{"bytes", 'B'};
inline constexpr FlagSpec GROUP{"group", 'g'};
inline constexpr FlagSpec NUMERIC{"numeric", 'n'};
inline constexpr FlagSpec HEADER{"header", 'h'};
inline constexpr FlagSpec ICONS{"icons", std::nullopt};
inline constexpr FlagSpec INODE{"inode", 'i'};
inline constexpr FlagSpec LINKS{"links", 'H'};
inline constexpr FlagSpec MODIFIED{"modified", 'm'};
inline constexpr FlagSpec CHANGED{"changed", std::nullopt};
inline constexpr FlagSpec BLOCKSIZE{"blocksize", 'S'};
inline constexpr FlagSpec TIME{"time", 't', V::ValueRequired, choices::TIMES};
inline constexpr FlagSpec ACCESSED{"accessed", 'u'};
inline constexpr FlagSpec CREATED{"created", 'U'};
inline constexpr FlagSpec TIME_STYLE{"time-style", std::nullopt, V::ValueRequired,
                                     choices::TIME_STYLES};
inline constexpr FlagSpec HYPERLINK{"hyperlink", std::nullopt};
inline constexpr FlagSpec MOUNTS{"mounts", 'M'};
inline constexpr FlagSpec NO_PERMISSIONS{"no-permissions", std::nullopt};
inline constexpr FlagSpec NO_FILESIZE{"no-filesize", std::nullopt};
inline constexpr FlagSpec NO_USER{"no-user", std::nullopt};
inline constexpr FlagSpec NO_TIME{"no-time", std::nullopt};
inline constexpr FlagSpec NO_ICONS{"no-icons", std::nullopt};
inline constexpr FlagSpec GIT{"git", std::nullopt};
inline constexpr FlagSpec NO_GIT{"no-git", std::nullopt};
inline constexpr FlagSpec GIT_REPOS{"git-repos", std::nullopt};
inline constexpr FlagSpec GIT_REPOS_NO_STATUS{"git-repos-no-status", std::nullopt};
inline constexpr FlagSpec EXTENDED{"extended", '@'};
inline constexpr FlagSpec OCTAL_PERMISSIONS{"octal-permissions", 'o'};
inline constexpr FlagSpec CONTEXT{"context", 'Z'};
}  // namespace flag

/// The whole table, in the order lookups scan it.
inline constexpr std::array<const FlagSpec*, 54> ALL_FLAG_SPECS = {
    &flag::VERSION,
    &flag::HELP,
    &flag::ONELINE,
    &flag::LONG,
    &flag::GRID,
    &flag::ACROSS,
    &flag::RECURSE,
    &flag::TREE,
    &flag::CLASSIFY,
    &flag::DEREFERENCE,
    &flag::COLOR,
    &flag::COLOUR,
    &flag::COLOR_SCALE,
    &flag::COLOUR_SCALE,
    &flag::WIDTH,
    &flag::ALL,
    &flag::ALMOST_ALL,
    &flag::LIST_DIRS,
    &flag::LEVEL,
    &flag::REVERSE,
    &flag::SORT,
    &flag::DIRS_FIRST,
    &flag::IGNORE_GLOB,
    &flag::GIT_IGNORE,
    &flag::ONLY_DIRS,
    &flag::BINARY,
    &flag::BYTES,
    &flag::GROUP,
    &flag::NUMERIC,
    &flag::HEADER,
    &flag::ICONS,
    &flag::INODE,
    &flag::LINKS,
    &flag::MODIFIED,
    &flag::CHANGED,
    &flag::BLOCKSIZE,
    &flag::TIME,
    &flag::ACCESSED,
    &flag::CREATED,
    &flag::TIME_STYLE,
    &flag::HYPERLINK,
    &flag::MOUNTS,
    &flag::NO_PERMISSIONS,
    &flag::NO_FILESIZE,
    &flag::NO_USER,
    &flag::NO_TIME,
    &flag::NO_ICONS,
    &flag::GIT,
    &flag::NO_GIT,
    &flag::GIT_REPOS,
    &flag::GIT_REPOS_NO_STATUS,
    &flag::EXTENDED,
    &flag::OCTAL_PERMISSIONS,
    &flag::CONTEXT,
};

/// How a flag was typed: "-l" and "--long" are different values naming one entry.
struct GivenFlag {
  enum Kind { ShortLetter, LongName };
  Kind kind;
  char letter = 0;             ///< For `ShortLetter`.
  std::string_view name = {};  ///< For `LongName`: the table entry's long name.

  static GivenFlag short_letter(char letter) { return {ShortLetter, letter}; }
  static GivenFlag long_name(std::string_view name) { return {LongName, 0, name}; }
  /// Same form and same letter or bytes.
  bool operator==(const GivenFlag& other) const;
};

/// Whether `given` names `spec`.
bool flag_matches_spec(const GivenFlag& given, const FlagSpec& spec);

/// The entry whose long name is `name`, or nothing.
const FlagSpec* lookup_long_flag(std::string_view name);
/// The entry whose short letter is `letter`, or nothing.
const FlagSpec* lookup_short_flag(char letter);

/// "--name", or "-" and the letter as the code point of its byte.
std::string fmt_given_flag(const GivenFlag& given);
/// "--name", then " (-x)" when the entry has a short letter.
std::string fmt_flag_spec(const FlagSpec& spec);
/// "choices: " and the choices joined by ", ".
std::string fmt_choices(std::span<const std::string_view> choices);

}  // namespace kiv::options
