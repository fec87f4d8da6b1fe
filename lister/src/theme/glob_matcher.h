// Many file-name globs compiled into one matcher that tells which of them, the last defined,
// matches a name, at a cost that does not grow with their number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/glob.h"

namespace kiv::theme {

/// The patterns are sorted by shape once: `*suffix` (`*.ext` among them), exact names and a
/// lone `*` are looked up by hashing the name's suffixes; every other pattern goes into
/// compiled sets of regular expressions, queried only when one of them could beat what the
/// lookups found. Matching a name allocates nothing (beyond compiling each set once, on its
/// first question), and one matcher serves many threads at once. The answer is always that of
/// trying the patterns from the last to the first with `Glob::matches`.
class GlobMatcher {
 public:
  /// Matches nothing.
  GlobMatcher();
  explicit GlobMatcher(const std::vector<const text::Glob*>& patterns);
  GlobMatcher(const GlobMatcher&) = delete;
  GlobMatcher& operator=(const GlobMatcher&) = delete;
  ~GlobMatcher();

  /// The position in the list of the last pattern that matches the whole of `name` (a file
  /// name, raw bytes), or nothing.
  std::optional<std::size_t> last_match(std::string_view name) const;

 private:
  // A pattern that is a run of characters, alone or after a `*`, by its UTF-8 bytes.
  struct Literal {
    std::uint32_t offset;  // into `literal_bytes_`
    std::uint32_t length;
    std::uint64_t hash;      // of the bytes from the last to the first
    std::int32_t as_suffix;  // the last `*literal`, or -1
    std::int32_t as_name;    // the last exact `literal`, or -1
  };
  // A group of the other patterns, for finding the last one that matches by halving.
  struct Group;

  void build_literal_table();
  std::int32_t build_group(std::int32_t first, std::int32_t last);
  std::int32_t last_literal_match(std::string_view name) const;
  // The last of the other patterns after position `floor` that matches, or -1.
  std::int32_t last_other_match(std::string_view name, std::int32_t floor) const;
  bool group_matches(const Group& group, std::string_view text, std::string_view name) const;

  std::string literal_bytes_;
  std::vector<Literal> literals_;
  std::vector<std::int32_t> slots_;  // open addressing: an index into `literals_` or -1
  std::uint64_t slot_mask_ = 0;
  // [n]: the first bytes of the literals n bytes long, one bit each; most suffixes of a name
  // fail this test, and are not looked up at all.
  std::vector<std::array<std::uint64_t, 4>> literal_starts_;
  std::int32_t any_name_ = -1;    // the last lone `*`
  std::int32_t empty_name_ = -1;  // the last empty pattern

  // The other patterns in definition order, with their positions in the list.
  std::vector<const text::Glob*> others_;
  std::vector<std::int32_t> other_indices_;
  // groups_[0] holds them all, its halves follow; each compiles its set when first asked.
  std::vector<std::unique_ptr<Group>> groups_;
  // Stands in for each invalid UTF-8 sequence of a name when the sets are asked: a character
  // that no literal or bracket of theirs names, so it matches exactly what such a sequence
  // matches (wildcards and negated sets). None when every character is named somewhere.
  std::string invalid_stand_in_;
};

}  // namespace kiv::theme
