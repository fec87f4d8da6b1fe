// The glob compiler on any pattern, and the compiled pattern against names built from it.
//
// Input: the pattern (bytes; invalid UTF-8 reads as U+FFFD).
//
// Expected: a pattern compiles or fails at a position inside it; a compiled one matches the
// names that its pieces describe: every literal as itself, `?` and sets as one character
// they take, `*` and `**/` as nothing or as a run.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz.h"
#include "text/glob.h"
#include "text/utf8.h"

namespace {

using kiv::text::Glob;
using Token = Glob::Token;

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count)
    pos += kiv::utf8::decode(text, pos).length;
  return count;
}

// A character that `set` takes: its first or last member, or for a negated set the first
// character from "a" (or from U+4E00) on that it does not list; nothing when there is none.
std::optional<char32_t> member_of(const Token& set, bool last) {
  if (!set.negated)
    return last ? set.ranges.back().last : set.ranges.front().first;
  char32_t c = last ? 0x4E00 : 'a';
  for (bool moved = true; moved && c <= 0x10FFFF;) {
    moved = false;
    if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xE000;
      moved = true;
    }
    for (const Glob::Range& range : set.ranges) {
      if (c >= range.first && c <= range.last) {
        c = range.last + 1;
        moved = true;
      }
    }
  }
  if (c > 0x10FFFF)
    return std::nullopt;
  return c;
}

// A name that the pattern matches: the shortest choice for every piece, or a longer one.
std::optional<std::string> name_for(const Glob& glob, bool longer) {
  std::string name;
  for (const Token& token : glob.tokens()) {
    switch (token.kind) {
      case Token::Literal:
        kiv::utf8::append(name, token.literal);
        break;
      case Token::AnyChar:
        name += longer ? "\xC3\xA9" : ".";
        break;
      case Token::AnyRun:
        name += longer ? ".a/\xE2\x82\xAC" : "";
        break;
      case Token::AnyDirectories:
        name += longer ? "a/.b/" : "";
        break;
      case Token::Set: {
        const std::optional<char32_t> member = member_of(token, longer);
        if (!member)
          return std::nullopt;
        kiv::utf8::append(name, *member);
        break;
      }
    }
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pattern = fuzz::as_text(data, size);
  const auto compiled = Glob::compile(pattern);
  if (!compiled) {
    FUZZ_CHECK(compiled.error().position < character_count(pattern),
               compiled.error().text() + " in " + fuzz::printable(pattern));
    return 0;
  }
  FUZZ_CHECK(compiled->pattern() == pattern);
  for (const bool longer : {false, true}) {
    if (const auto name = name_for(*compiled, longer))
      FUZZ_CHECK(compiled->matches(*name),
                 fuzz::printable(pattern) + " does not match " + fuzz::printable(*name));
  }
  return 0;
}
