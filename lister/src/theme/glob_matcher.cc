// Finding the last of many globs that matches a file name.
#include "theme/glob_matcher.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "text/utf8.h"

namespace kiv::theme {

using text::Glob;
using Token = Glob::Token;

struct GlobMatcher::Group {
  std::int32_t first;  // the patterns others_[first, last)
  std::int32_t last;
  std::int32_t left = -1;  // the groups of the two halves, or -1 for a single pattern
  std::int32_t right = -1;
  // Most names never reach the halves, so a set is compiled on the first question to it.
  mutable std::once_flag compiled;
  mutable std::unique_ptr<re2::RE2::Set> set;  // none when it could not be had
};

namespace {

constexpr std::uint64_t HASH_START = 0xcbf29ce484222325;
constexpr std::uint64_t HASH_FACTOR = 0x100000001b3;

// One more byte, walking from the end of a text towards its start.
std::uint64_t hash_step(std::uint64_t hash, char byte) {
  return (hash ^ static_cast<unsigned char>(byte)) * HASH_FACTOR;
}

std::uint64_t hash_backwards(std::string_view bytes) {
  std::uint64_t hash = HASH_START;
  for (std::size_t i = bytes.size(); i-- > 0;)
    hash = hash_step(hash, bytes[i]);
  return hash;
}

std::uint64_t slot_of(std::uint64_t hash) {
  return hash ^ (hash >> 29);
}

// Names longer than this many bytes after standing in for their invalid sequences are
// matched pattern by pattern instead (no file name comes near: a component has 255 bytes).
constexpr std::size_t MAX_STOOD_IN_NAME = 1024;

// What the lookups answer: a lone `*`, an exact name, or `*` and a literal.
enum class Shape { AnyName, Name, Suffix, Other };

Shape shape_of(const std::vector<Token>& tokens) {
  const bool starred = !tokens.empty() && tokens.front().kind == Token::AnyRun;
  for (std::size_t i = starred ? 1 : 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::Literal)
      return Shape::Other;
  }
  if (!starred)
    return Shape::Name;
  return tokens.size() == 1 ? Shape::AnyName : Shape::Suffix;
}

// The UTF-8 bytes of the literals after the leading star, if any.
std::string literal_text(const std::vector<Token>& tokens) {
  std::string bytes;
  for (const Token& token : tokens) {
    if (token.kind == Token::Literal)
      utf8::append(bytes, token.literal);
  }
  return bytes;
}

void append_character(std::string& regex, char32_t c) {
  const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (plain)
    regex += static_cast<char>(c);
  else
    fmt::format_to(std::back_inserter(regex), "\\x{{{:x}}}", static_cast<std::uint32_t>(c));
}

// The pattern as a regular expression over the characters of a valid UTF-8 name, to be
// matched against the whole of it with `.` matching a line break too.
std::string regex_of(const Glob& glob) {
  std::string regex;
  for (const Token& token : glob.tokens()) {
    switch (token.kind) {
      case Token::Literal:
        append_character(regex, token.literal);
        break;
      case Token::AnyChar:
        regex += '.';
        break;
      case Token::AnyRun:
        regex += ".*";
        break;
      case Token::AnyDirectories:
        regex += "(?:.*/)?";
        break;
      case Token::Set:
        regex += token.negated ? "[^" : "[";
        for (const Glob::Range& range : token.ranges) {
          append_character(regex, range.first);
          if (range.last != range.first) {
            regex += '-';
            append_character(regex, range.last);
          }
        }
        regex += ']';
        break;
    }
  }
  return regex;
}

re2::RE2::Options set_options() {
  re2::RE2::Options options;
  options.set_dot_nl(true);
  options.set_log_errors(false);
  return options;
}

// The patterns `patterns[first, last)` as one set, or none when that cannot be had (they are
// then matched one by one).
std::unique_ptr<re2::RE2::Set> compile_set(const std::vector<const Glob*>& patterns,
                                           std::int32_t first, std::int32_t last) {
  auto set = std::make_unique<re2::RE2::Set>(set_options(), re2::RE2::ANCHOR_BOTH);
  for (std::int32_t i = first; i < last; ++i) {
    if (set->Add(regex_of(*patterns[static_cast<std::size_t>(i)]), nullptr) < 0)
      return nullptr;
  }
  if (!set->Compile())
    return nullptr;
  return set;
}

// A character outside every literal and bracket of `patterns`, as UTF-8, or nothing.
std::string stand_in_for(const std::vector<const Glob*>& patterns) {
  std::vector<Glob::Range> named{{0, 0x7F}, {0xD800, 0xDFFF}};
  for (const Glob* glob : patterns) {
    for (const Token& token : glob->tokens()) {
      if (token.kind == Token::Literal)
        named.push_back({token.literal, token.literal});
      else if (token.kind == Token::Set)
        named.insert(named.end(), token.ranges.begin(), token.ranges.end());
    }
  }
  std::sort(named.begin(), named.end(),
            [](const Glob::Range& a, const Glob::Range& b) { return a.first < b.first; });
  char32_t candidate = 0;
  for (const Glob::Range& range : named) {
    if (range.first > candidate)
      break;
    candidate = std::max<char32_t>(candidate, range.last + 1);
  }
  std::string bytes;
  if (candidate <= 0x10FFFF)
    utf8::append(bytes, candidate);
  return bytes;
}

}  // namespace

GlobMatcher::GlobMatcher() = default;
GlobMatcher::~GlobMatcher() = default;

GlobMatcher::GlobMatcher(const std::vector<const Glob*>& patterns) {
  std::unordered_map<std::string, std::int32_t> literal_of_text;
  for (std::size_t position = 0; position < patterns.size(); ++position) {
    const auto index = static_cast<std::int32_t>(position);
    const Glob& glob = *patterns[position];
    const Shape shape = shape_of(glob.tokens());
    if (shape == Shape::Other) {
      others_.push_back(&glob);
      other_indices_.push_back(index);
      continue;
    }
    if (shape == Shape::AnyName) {
      any_name_ = index;
      continue;
    }
    const std::string text = literal_text(glob.tokens());
    if (text.empty()) {
      empty_name_ = index;
      continue;
    }
    auto [found, added] =
        literal_of_text.try_emplace(text, static_cast<std::int32_t>(literals_.size()));
    if (added) {
      literals_.push_back({static_cast<std::uint32_t>(literal_bytes_.size()),
                           static_cast<std::uint32_t>(text.size()), hash_backwards(text), -1, -1});
      literal_bytes_ += text;
    }
    Literal& literal = literals_[static_cast<std::size_t>(found->second)];
    (shape == Shape::Suffix ? literal.as_suffix : literal.as_name) = index;
  }
  build_literal_table();

  if (!others_.empty()) {
    invalid_stand_in_ = stand_in_for(others_);
    groups_.reserve(2 * others_.size());
    build_group(0, static_cast<std::int32_t>(others_.size()));
  }
}

void GlobMatcher::build_literal_table() {
  std::size_t slots = 8;
  while (slots < 2 * literals_.size())
    slots *= 2;
  slots_.assign(slots, -1);
  slot_mask_ = slots - 1;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < literals_.size(); ++i) {
    std::uint64_t slot = slot_of(literals_[i].hash) & slot_mask_;
    while (slots_[slot] != -1)
      slot = (slot + 1) & slot_mask_;
    slots_[slot] = static_cast<std::int32_t>(i);
    longest = std::max<std::size_t>(longest, literals_[i].length);
  }
  literal_starts_.assign(literals_.empty() ? 0 : longest + 1, {});
  for (const Literal& literal : literals_) {
    const auto first = static_cast<unsigned char>(literal_bytes_[literal.offset]);
    literal_starts_[literal.length][first / 64] |= std::uint64_t{1} << (first % 64);
  }
}

std::int32_t GlobMatcher::build_group(std::int32_t first, std::int32_t last) {
  const auto at = static_cast<std::int32_t>(groups_.size());
  groups_.push_back(std::make_unique<Group>());
  Group& group = *groups_.back();
  group.first = first;
  group.last = last;
  if (last - first > 1) {
    const std::int32_t middle = first + (last - first) / 2;
    group.left = build_group(first, middle);
    group.right = build_group(middle, last);
  }
  return at;
}

std::optional<std::size_t> GlobMatcher::last_match(std::string_view name) const {
  std::int32_t best = last_literal_match(name);
  if (!others_.empty() && other_indices_.back() > best)
    best = std::max(best, last_other_match(name, best));
  if (best < 0)
    return std::nullopt;
  return static_cast<std::size_t>(best);
}

std::int32_t GlobMatcher::last_literal_match(std::string_view name) const {
  std::int32_t best = any_name_;
  if (name.empty())
    return std::max(best, empty_name_);
  const std::size_t longest = std::min(name.size() + 1, literal_starts_.size());
  std::uint64_t hash = HASH_START;
  for (std::size_t length = 1; length < longest; ++length) {
    const char byte = name[name.size() - length];
    hash = hash_step(hash, byte);
    const auto first = static_cast<unsigned char>(byte);
    if ((literal_starts_[length][first / 64] >> (first % 64) & 1) == 0)
      continue;
    const std::string_view suffix = name.substr(name.size() - length);
    for (std::uint64_t slot = slot_of(hash) & slot_mask_; slots_[slot] != -1;
         slot = (slot + 1) & slot_mask_) {
      const Literal& literal = literals_[static_cast<std::size_t>(slots_[slot])];
      if (literal.hash != hash || literal.length != length ||
          std::memcmp(literal_bytes_.data() + literal.offset, suffix.data(), length) != 0)
        continue;
      best = std::max(best, literal.as_suffix);
      if (length == name.size())
        best = std::max(best, literal.as_name);
      break;
    }
  }
  return best;
}

bool GlobMatcher::group_matches(const Group& group, std::string_view text,
                                std::string_view name) const {
  std::call_once(group.compiled,
                 [&] { group.set = compile_set(others_, group.first, group.last); });
  if (group.set) {
    re2::RE2::Set::ErrorInfo error{};
    if (group.set->Match(text, nullptr, &error))
      return true;
    if (error.kind == re2::RE2::Set::kNoError)
      return false;
  }
  // Only when the set could not be compiled or ran out of memory for its automaton.
  for (std::int32_t i = group.first; i < group.last; ++i) {
    if (others_[static_cast<std::size_t>(i)]->matches(name))
      return true;
  }
  return false;
}

std::int32_t GlobMatcher::last_other_match(std::string_view name, std::int32_t floor) const {
  // The sets read valid UTF-8; each invalid sequence of the name is given to them as a
  // character that matches only what such a sequence matches.
  char stood_in[MAX_STOOD_IN_NAME];
  std::string_view text = name;
  if (!utf8::is_valid(name)) {
    if (invalid_stand_in_.empty() || name.size() * 4 > sizeof stood_in) {
      for (std::size_t i = others_.size(); i-- > 0 && other_indices_[i] > floor;) {
        if (others_[i]->matches(name))
          return other_indices_[i];
      }
      return -1;
    }
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < name.size();) {
      const utf8::Decoded step = utf8::decode(name, pos);
      const std::string_view bytes =
          step.valid ? name.substr(pos, step.length) : std::string_view(invalid_stand_in_);
      std::memcpy(stood_in + length, bytes.data(), bytes.size());
      length += bytes.size();
      pos += step.length;
    }
    text = std::string_view(stood_in, length);
  }

  // Halving: a group that matches has a matching half; the later half is asked first, and a
  // half whose patterns all come at or before `floor` cannot change the answer.
  auto last_index = [&](const Group& group) {
    return other_indices_[static_cast<std::size_t>(group.last - 1)];
  };
  const Group* group = groups_.front().get();
  if (last_index(*group) <= floor || !group_matches(*group, text, name))
    return -1;
  while (group->left >= 0) {
    const Group& right = *groups_[static_cast<std::size_t>(group->right)];
    const Group& left = *groups_[static_cast<std::size_t>(group->left)];
    if (last_index(right) > floor && group_matches(right, text, name)) {
      group = &right;
    } else if (last_index(left) > floor && last_index(right) > floor) {
      group = &left;  // the right half was asked and has none, so the left one matches
    } else {
      return -1;
    }
  }
  return other_indices_[static_cast<std::size_t>(group->first)];
}

}  // namespace kiv::theme
