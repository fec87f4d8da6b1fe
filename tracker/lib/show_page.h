// The HTML report page: timelines and bar charts handed to a hosted chart library.
#pragma once

#include <string>
#include <string_view>

#include "lib/show.h"
#include "lib/timestamp.h"

namespace pelto {

/// Where the page loads the chart library's loader from. The one place that names it.
inline constexpr std::string_view kChartsLoaderUrl = "https://www.gstatic.com/charts/loader.js";

/// "new Date(Y, M, D, h, m, s)" for `t` in its own zone, the month counted from 0; fractions of
/// a second are dropped.
std::string timeToJS(const Timestamp& t);

/// Appends timeToJS of `t`.
void AppendTimeToJS(std::string& out, const Timestamp& t);

/// The whole page. Every label is written as a JSON string literal, so no window title can
/// close a string or a script element.
std::string RenderStatsPage(const statsPage& page);

}  // namespace pelto
