// Shell-style glob patterns matched against file names (ignore patterns, colour definitions).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace kiv::text {

/// Why a pattern does not compile, and where.
struct GlobError {
  std::size_t position;      ///< 0-based character index at which the fault was found.
  std::string_view message;  ///< One of the three fixed reasons.

  /// "Pattern syntax error near position {position}: {message}".
  std::string text() const;
  bool operator==(const GlobError&) const = default;
};

/// A compiled pattern. Grammar: `?` one character; `*` any run of characters; `**` any run
/// too, but only as a whole path component (`**/` also matches nothing); `[abc]`, `[a-z]`
/// and `[!abc]` one character of (or not of) a set, where a `]` right after `[` or `[!` is a
/// member and every other character inside brackets is literal (there are no backslash
/// escapes: a metacharacter is matched literally by putting it in brackets). Matching is by
/// character, case-sensitive, against the whole text, and wildcards match a leading dot.
class Glob {
 public:
  /// Compiles `pattern` (UTF-8; invalid sequences count as U+FFFD characters).
  static Result<Glob, GlobError> compile(std::string_view pattern);

  /// Whether the whole of `name` (raw bytes; an invalid UTF-8 sequence is one character
  /// that only wildcards and negated sets match) matches.
  bool matches(std::string_view name) const;

  /// The text the pattern was compiled from.
  const std::string& pattern() const { return pattern_; }

  bool operator==(const Glob& other) const { return pattern_ == other.pattern_; }

  /// The characters `first` to `last`, both included.
  struct Range {
    char32_t first;
    char32_t last;
  };
  /// One piece of a compiled pattern: a character, `?`, `*`, `**/`, or a bracket set.
  struct Token {
    enum Kind { Literal, AnyChar, AnyRun, AnyDirectories, Set };
    Kind kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  /// The compiled pieces, in order, for matchers that take many patterns at once.
  const std::vector<Token>& tokens() const { return tokens_; }

 private:
  std::string pattern_;
  std::vector<Token> tokens_;
};

}  // namespace kiv::text
