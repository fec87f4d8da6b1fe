// Shell-style glob patterns matched against file names.
#include "text/glob.h"

#include <fmt/format.h>

#include <cstdint>

#include "text/utf8.h"

namespace kiv::text {

namespace {

// A pattern is compiled once into a list of tokens, and matching then runs those tokens over the
// name from last to first. Matching keeps two rows of flags, one flag per position in the name, so
// its time grows with tokens times characters and it never backtracks. Both sides are decoded to
// code points first, so one token step covers a whole character and error positions count
// characters, not bytes.
constexpr std::string_view TOO_MANY_STARS = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view LONE_RECURSIVE = "recursive wildcards must form a single path component";
constexpr std::string_view BAD_RANGE = "invalid range pattern";

// A character of a name being matched: a code point, or -1 for an invalid UTF-8 sequence,
// which equals nothing in a pattern.
using Unit = std::int32_t;
constexpr Unit INVALID = -1;

// Invalid bytes in a pattern keep their replacement code point, so they match a real U+FFFD in a
// name but not an invalid sequence there.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded step = utf8::decode(text, pos);
    out.push_back(step.code_point);
    pos += step.length;
  }
  return out;
}

std::vector<Unit> units(std::string_view name) {
  std::vector<Unit> out;
  for (std::size_t pos = 0; pos < name.size();) {
    const utf8::Decoded step = utf8::decode(name, pos);
    out.push_back(step.valid ? static_cast<Unit>(step.code_point) : INVALID);
    pos += step.length;
  }
  return out;
}

}  // namespace

std::string GlobError::text() const {
  return fmt::format("Pattern syntax error near position {}: {}", position, message);
}

Result<Glob, GlobError> Glob::compile(std::string_view pattern) {
  const std::vector<char32_t> chars = code_points(pattern);
  const std::size_t n = chars.size();
  Glob glob;
  glob.pattern_ = std::string(pattern);

  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (c == '?') {
      glob.tokens_.push_back({Token::AnyChar});
      ++i;
    } else if (c == '*') {
      std::size_t stars = 1;
      while (i + stars < n && chars[i + stars] == '*')
        ++stars;
      // The position is that of the third star: "a***" reports 3.
      if (stars >= 3)
        return fail(GlobError{i + 2, TOO_MANY_STARS});
      if (stars == 1) {
        glob.tokens_.push_back({Token::AnyRun});
        ++i;
        continue;
      }
      // "a**" fails here at position 1, and "**a" fails in the next check at position 2.
      if (i > 0 && chars[i - 1] != '/')
        return fail(GlobError{i, LONE_RECURSIVE});
      if (i + 2 < n && chars[i + 2] != '/')
        return fail(GlobError{i + 2, LONE_RECURSIVE});
      if (i + 2 < n) {
        // "**/" stands for no directories or any run of them.
        glob.tokens_.push_back({Token::AnyDirectories});
        i += 3;
      } else {
        // A "**" at the end needs no token of its own, since AnyRun already crosses '/'.
        glob.tokens_.push_back({Token::AnyRun});
        i += 2;
      }
    } else if (c == '[') {
      Token set{Token::Set};
      std::size_t j = i + 1;
      if (j < n && chars[j] == '!') {
        set.negated = true;
        ++j;
      }
      // A ']' right after the opening or the '!' is a member: "[]a]" holds ']' and 'a', while "[]"
      // runs off the end and fails at its '['.
      bool first = true;
      for (;;) {
        if (j >= n)
          return fail(GlobError{i, BAD_RANGE});
        const char32_t member = chars[j];
        if (member == ']' && !first)
          break;
        first = false;
        // A '-' just before the closing bracket is a plain member, so "[a-]" holds 'a' and '-'.
        if (j + 2 < n && chars[j + 1] == '-' && chars[j + 2] != ']') {
          if (member > chars[j + 2])
            return fail(GlobError{j, BAD_RANGE});
          set.ranges.push_back({member, chars[j + 2]});
          j += 3;
        } else {
          set.ranges.push_back({member, member});
          ++j;
        }
      }
      glob.tokens_.push_back(std::move(set));
      i = j + 1;
    } else {
      glob.tokens_.push_back({Token::Literal, c});
      ++i;
    }
  }
  return glob;
}

bool Glob::matches(std::string_view name) const {
  const std::vector<Unit> text = units(name);
  const std::size_t m = text.size();

  // next[j]: the tokens after the current one match text[j..]; built from the last token
  // back to the first, one row at a time.
  std::vector<char> next(m + 1, 0);
  // With no tokens left, only the empty rest of the name matches, so the pattern must cover the
  // whole name.
  next[m] = 1;
  std::vector<char> row(m + 1, 0);
  for (auto token = tokens_.rbegin(); token != tokens_.rend(); ++token) {
    // The single-character case never writes this entry, and after a swap the row holds old
    // values. Such a token cannot match at the end of the name.
    row[m] = 0;
    switch (token->kind) {
      case Token::AnyRun:
        row[m] = next[m];
        // The run either stops at j or takes text[j] and goes on from j + 1, so row[j + 1] must be
        // filled first.
        for (std::size_t j = m; j-- > 0;)
          row[j] = next[j] || row[j + 1];
        break;
      case Token::AnyDirectories: {
        row[m] = next[m];
        bool slash_later = false;  // some '/' at k >= j with next[k + 1]
        for (std::size_t j = m; j-- > 0;) {
          slash_later = slash_later || (text[j] == '/' && next[j + 1]);
          row[j] = next[j] || slash_later;
        }
        break;
      }
      default:
        for (std::size_t j = 0; j < m; ++j) {
          bool one = false;
          const Unit u = text[j];
          if (token->kind == Token::AnyChar) {
            // Any unit is accepted here, including '/' and an invalid sequence.
            one = true;
          } else if (token->kind == Token::Literal) {
            one = u == static_cast<Unit>(token->literal);
          } else {
            bool member = false;
            for (const Range& range : token->ranges)
              member = member || (u != INVALID && static_cast<char32_t>(u) >= range.first &&
                                  static_cast<char32_t>(u) <= range.last);
            // An invalid sequence is a member of no range, so a negated set accepts it.
            one = member != token->negated;
          }
          row[j] = one && next[j + 1];
        }
        break;
    }
    std::swap(row, next);
  }
  return next[0];
}

}  // namespace kiv::text
