// Moments in time with the zone they are shown in: the clock, RFC 3339 text both ways, and
// the civil fields that listings and reports print.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace pelto {

/// A moment with nanoseconds, together with the zone it belongs to.
struct Timestamp {
  /// The zone a moment is shown in: UTC (read from "Z"), the machine's local zone (its
  /// abbreviation known), or a zone that has only a fixed offset and no abbreviation.
  enum class Zone { Utc, Local, Fixed };

  /// Seconds since 1970-01-01T00:00:00Z. The default is the zero time: 0001-01-01T00:00:00Z.
  int64_t unix_seconds = -62135596800;
  int32_t nanoseconds = 0;  ///< 0 to 999999999
  int32_t offset = 0;       ///< Seconds east of UTC.
  Zone zone = Zone::Utc;
  std::string abbreviation = "UTC";  ///< Empty in a fixed zone.

  /// The system clock's current moment in the local zone.
  static Timestamp Now();
  /// A moment in the local zone (its offset and abbreviation at that moment).
  static Timestamp InLocalZone(int64_t unix_seconds, int32_t nanoseconds);

  bool operator==(const Timestamp&) const = default;
};

/// Calendar date and time of day of a moment in its own zone.
struct CivilTime {
  int64_t year = 1;
  int month = 1;  ///< 1 to 12
  int day = 1;    ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 1;  ///< 0 is Sunday.
};

/// The civil fields of `t` in its own zone.
CivilTime Civil(const Timestamp& t);

/// The error text of a time that RFC 3339 cannot hold.
inline constexpr std::string_view kYearOutOfRange =
    "Time.MarshalJSON: year outside of range [0,9999]";

/// The longest RFC 3339 text FormatRfc3339 makes.
inline constexpr size_t kRfc3339Size = 35;

/// Writes the RFC 3339 text of `t` (as FormatRfc3339 makes it) at `out`, which has room for
/// kRfc3339Size bytes; returns its end, or nullptr when the year lies outside 0 to 9999.
char* WriteRfc3339(char* out, const Timestamp& t);

/// RFC 3339 text: the fraction with at most nine digits and no trailing zeros (no point when
/// it is zero), "Z" for a zero offset, else the offset as sign, hours, ":" and minutes.
/// Fails when the year in the moment's zone lies outside 0 to 9999.
Result<std::string> FormatRfc3339(const Timestamp& t);

/// Reads RFC 3339 text. "Z" gives UTC; an offset that the local zone has at that moment gives
/// the local zone; any other offset a fixed zone.
Result<Timestamp> ParseRfc3339(std::string_view text);

/// The listing form "Mon Jan 2 15:04:05 -0700 MST 2006"; where the zone has no abbreviation
/// the offset stands in its place again.
std::string FormatListing(const Timestamp& t);

/// Appends FormatListing of `t`.
void AppendListingTime(std::string& out, const Timestamp& t);

}  // namespace pelto
