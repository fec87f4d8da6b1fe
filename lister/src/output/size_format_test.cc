// Grouped numbers and byte counts in every size format and with several locales' separators.
#include "output/size_format.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "output/testing.h"

namespace kiv::output {
namespace {

using options::SizeFormat;
using testing::describe;

// The decimal mark comes first, then the thousands separator. The empty separator of kPosix turns
// grouping off.
const NumberSeparators kEnglish{".", ","};
const NumberSeparators kGerman{",", "."};
const NumberSeparators kPosix{".", ""};
const NumberSeparators kFrench{",", "\u202f"};  // a narrow no-break space, one column

// The length decides where separators go: in 1234567 they fall before the second and fifth digits,
// where six and three digits remain. 123456 checks that none is put in front, although six digits
// remain there too. The narrow space is several bytes long and must go in whole.
TEST(GroupDigits, InsertsTheSeparatorEveryThreeDigitsFromTheRight) {
  struct Case {
    std::uint64_t n;
    std::string separator;
    std::string text;
  };
  const Case cases[] = {
      {0, ",", "0"},
      {999, ",", "999"},
      {1000, ",", "1,000"},
      {1234567, ",", "1,234,567"},
      {123456, ",", "123,456"},
      {1234567, "", "1234567"},
      {1234567, "\u202f", "1\u202f234\u202f567"},
      {std::numeric_limits<std::uint64_t>::max(), ".", "18.446.744.073.709.551.615"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, group_digits(c.n, c.separator)) << c.n;
}

// kNoPrefix is 16, the first index past the table, so it also tests the upper bound.
TEST(UnitPrefixSymbol, DecimalThenBinary) {
  const char* expected[] = {"k",  "M",  "G",  "T",  "P",  "E",  "Z",  "Y",
                            "Ki", "Mi", "Gi", "Ti", "Pi", "Ei", "Zi", "Yi"};
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(expected[i], unit_prefix_symbol(i)) << i;
  EXPECT_EQ("", unit_prefix_symbol(kNoPrefix));
}

TEST(ByteCountCell, EveryFormatWithEachLocalesSeparators) {
  // The distinct theme names each piece's slot; the number slots nb, nk, nm, ng, nh follow
  // the magnitude, and so do the units.
  const theme::Theme theme = testing::distinct_theme();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The expected pieces are written as text, colon and slot name, with a space between the number
  // and its unit. The width counts columns, not bytes: the French 1000 with its k is 6, though its
  // separator takes three bytes in UTF-8.
  struct Case {
    std::uint64_t n;
    SizeFormat format;
    const NumberSeparators* separators;
    std::string pieces;
    std::size_t width;
  };
  // The form is chosen before rounding. 9960 scales to 9.96, which is below 10, so it keeps a
  // fraction digit and becomes 10.0, while 15000 is written as a whole 15. 9950 gives 9.9 because
  // the double nearest 9.95 lies slightly below it. Rounding up does not move to the next prefix
  // either: 1048575 is 1,024 Ki, and one byte more is 1.0 Mi. The largest count takes six
  // divisions in both systems, ending at E or Ei. JustBytes changes its style at 1024, not at
  // 1000.
  const Case cases[] = {
      {0, SizeFormat::DecimalBytes, &kEnglish, "0:nb", 1},
      {999, SizeFormat::DecimalBytes, &kEnglish, "999:nb", 3},
      {1000, SizeFormat::DecimalBytes, &kEnglish, "1.0:nk k:uk", 4},
      {1500, SizeFormat::DecimalBytes, &kEnglish, "1.5:nk k:uk", 4},
      {15000, SizeFormat::DecimalBytes, &kEnglish, "15:nk k:uk", 3},
      // 999.999 rounds to 1000, which is then grouped.
      {999999, SizeFormat::DecimalBytes, &kEnglish, "1,000:nk k:uk", 6},
      {1000000, SizeFormat::DecimalBytes, &kEnglish, "1.0:nm M:um", 4},
      {9950, SizeFormat::DecimalBytes, &kEnglish, "9.9:nk k:uk", 4},
      {9960, SizeFormat::DecimalBytes, &kEnglish, "10.0:nk k:uk", 5},
      {2'500'000'000, SizeFormat::DecimalBytes, &kEnglish, "2.5:ng G:ug", 4},
      {3'000'000'000'000, SizeFormat::DecimalBytes, &kEnglish, "3.0:nh T:uh", 4},
      {kMax, SizeFormat::DecimalBytes, &kEnglish, "18:nh E:uh", 3},
      {1500, SizeFormat::DecimalBytes, &kGerman, "1,5:nk k:uk", 4},
      {999999, SizeFormat::DecimalBytes, &kGerman, "1.000:nk k:uk", 6},
      {999999, SizeFormat::DecimalBytes, &kPosix, "1000:nk k:uk", 5},
      {999999, SizeFormat::DecimalBytes, &kFrench, "1\u202f000:nk k:uk", 6},
      {1023, SizeFormat::BinaryBytes, &kEnglish, "1,023:nb", 5},
      {1023, SizeFormat::BinaryBytes, &kPosix, "1023:nb", 4},
      {1024, SizeFormat::BinaryBytes, &kEnglish, "1.0:nk Ki:uk", 5},
      {1536, SizeFormat::BinaryBytes, &kEnglish, "1.5:nk Ki:uk", 5},
      {1536, SizeFormat::BinaryBytes, &kGerman, "1,5:nk Ki:uk", 5},
      // 9.999 written with one fraction digit.
      {10239, SizeFormat::BinaryBytes, &kEnglish, "10.0:nk Ki:uk", 6},
      {1048575, SizeFormat::BinaryBytes, &kEnglish, "1,024:nk Ki:uk", 7},
      {1048576, SizeFormat::BinaryBytes, &kEnglish, "1.0:nm Mi:um", 5},
      {std::uint64_t{5} << 30, SizeFormat::BinaryBytes, &kEnglish, "5.0:ng Gi:ug", 5},
      {kMax, SizeFormat::BinaryBytes, &kEnglish, "16:nh Ei:uh", 4},
      {1048576, SizeFormat::JustBytes, &kEnglish, "1,048,576:nm", 9},
      {1023, SizeFormat::JustBytes, &kEnglish, "1,023:nb", 5},
      {1024, SizeFormat::JustBytes, &kGerman, "1.024:nk", 5},
      {1024, SizeFormat::JustBytes, &kPosix, "1024:nk", 4},
      {kMax, SizeFormat::JustBytes, &kEnglish, "18,446,744,073,709,551,615:nh", 26},
  };
  // Pieces and width are checked separately, since a cell could hold the right text and still
  // count its columns wrongly.
  for (const Case& c : cases) {
    const StyledCell cell = byte_count_cell(c.n, c.format, theme, *c.separators);
    EXPECT_EQ(c.pieces, describe(cell)) << c.n << " " << static_cast<int>(c.format);
    EXPECT_EQ(c.width, cell.width()) << c.n << " " << static_cast<int>(c.format);
  }
}

}  // namespace
}  // namespace kiv::output
