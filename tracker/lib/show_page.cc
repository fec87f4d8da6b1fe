// The report page's text. Its scripts only describe data and call the chart library; all drawing
// is the library's.
#include "lib/show_page.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "lib/json.h"

namespace pelto {
namespace {

// The head stays open so that RenderStatsPage can put the scripts into it; kBody closes it.
constexpr std::string_view kHead = R"(<html>
  <head>
    <meta charset="utf-8">
    <style>
      .description {
        font-family: "Roboto";
        font-size: 16px;
        padding: 16px 0;
        color: rgb(117, 117, 117);
      }
    </style>
)";

// Must come after the loader's script tag, which defines `google`. The packages cover the
// timelines and the bar charts drawn below.
constexpr std::string_view kLoad = R"(    <script type="text/javascript">
      google.charts.load("current", {packages: ["corechart", "bar", "timeline"]});
    </script>
)";

// The element ids must match those RenderStatsPage hands to AppendTimeline. The scripts stand
// above these elements in the page, which works because drawing waits for the library's load
// callback.
constexpr std::string_view kBody = R"(  </head>
  <body>
    <div class="description">This is a coarse-grained timeline of all the applications you use over the course of the day. Every bar represents an application.</div>
    <div id="timeline_coarse" style="min-height: 500px;"></div>
    <hr>
    <div class="description">This is a fine-grained timeline of all the applications you use over the course of the day. Every bar represents a distinct window.</div>
    <div id="timeline_fine" style="min-height: 500px;"></div>
    <hr>
)";

// `function` draws `timeline` into the element `element`.
void AppendTimeline(std::string& out, const Timeline& timeline, std::string_view function,
                    std::string_view element) {
  out += "    <script type=\"text/javascript\">\n";
  out += "      google.charts.setOnLoadCallback(" + std::string(function) + ");\n";
  out += "      function " + std::string(function) + "() {\n";
  out += "        var container = document.getElementById(\"" + std::string(element) + "\");\n";
  out += R"(        var chart = new google.visualization.Timeline(container);
        var dataTable = new google.visualization.DataTable();
        dataTable.addColumn({type: "string", id: "Status"});
        dataTable.addColumn({type: "string", id: "Name"});
        dataTable.addColumn({type: "date", id: "Start"});
        dataTable.addColumn({type: "date", id: "End"});
        dataTable.addRows([
)";
  // A timeline names the same labels and snapshot times again and again: their texts are
  // kept by where they are stored (labels and times are stored once each).
  struct Kept {
    const void* key = nullptr;
    size_t size = 0;
    std::string text;
  };
  std::vector<Kept> kept(256);
  auto append = [&](const void* key, size_t size, auto make) {
    Kept& entry = kept[(reinterpret_cast<uintptr_t>(key) >> 3) % kept.size()];
    if (entry.key != key || entry.size != size) {
      entry.key = key;
      entry.size = size;
      entry.text.clear();
      make(entry.text);
    }
    out += entry.text;
  };
  for (const char* row : kTimelineRows) {
    auto ranges = timeline.Rows.find(row);
    if (ranges == timeline.Rows.end())
      continue;
    const std::vector<Range>& list = ranges->second;
    for (size_t i = 0; i < list.size(); ++i) {
      const Range& range = list[i];
      // The times lie all over the snapshots' store: those of a later range are fetched while
      // this one is written.
      constexpr size_t kAhead = 16;
      if (i + kAhead < list.size()) {
        __builtin_prefetch(list[i + kAhead].Start);
        __builtin_prefetch(list[i + kAhead].End);
      }
      out += "          [\"";
      out += row;
      out += "\", ";
      append(range.Label.data(), range.Label.size(),
             [&](std::string& text) { AppendString(text, range.Label); });
      out += ", ";
      append(range.Start, 0, [&](std::string& text) { AppendTimeToJS(text, *range.Start); });
      out += ", ";
      append(range.End, 0, [&](std::string& text) { AppendTimeToJS(text, *range.End); });
      out += "],\n";
    }
  }
  out += R"(        ]);
        chart.draw(dataTable, {timeline: {showRowLabels: true}});
      }
    </script>
)";
}

void AppendBarChart(std::string& out, const BarChart& chart) {
  // The ID becomes part of a function name and of an element id, so each chart needs its own, made
  // of identifier characters.
  const std::string function = "drawBarChart" + chart.ID;
  out += "    <script type=\"text/javascript\">\n";
  out += "      google.charts.setOnLoadCallback(" + function + ");\n";
  out += "      function " + function + "() {\n";
  out += "        var data = google.visualization.arrayToDataTable([\n";
  out += "          [\"Application\", \"Number of samples\"],\n";
  // OrderedBars is where the series is sorted and cut to kBarsShown; the library gets the rows in
  // that order.
  for (const Bar& bar : chart.OrderedBars()) {
    out += "          [";
    AppendString(out, bar.Label);
    out += ", " + std::to_string(bar.Count) + "],\n";
  }
  out += "        ]);\n";
  out += "        var options = {\n";
  out += "          chart: {title: \"" + chart.Title + "\"},\n";
  out += "          legend: {position: \"none\"},\n";
  // The bars lie on their side, so the counts run along the horizontal axis and take YLabel, while
  // the applications take XLabel on the vertical one.
  out += "          hAxis: {title: \"" + chart.YLabel + "\", minValue: 0},\n";
  out += "          vAxis: {title: \"" + chart.XLabel + "\"},\n";
  out += "          bars: \"horizontal\",\n";
  out += "          height: 600\n";
  out += "        };\n";
  out += "        var chart = new google.charts.Bar(document.getElementById(\"bar_chart_" +
         chart.ID + "\"));\n";
  out += "        chart.draw(data, options);\n";
  out += "      }\n";
  out += "    </script>\n";
}

}  // namespace

std::string timeToJS(const Timestamp& t) {
  std::string out;
  AppendTimeToJS(out, t);
  return out;
}

void AppendTimeToJS(std::string& out, const Timestamp& t) {
  CivilTime c = Civil(t);
  // Made in a buffer and appended at once: a page has two for each range of its timelines.
  char text[64] = "new Date(";
  char* p = std::to_chars(text + 9, text + 40, c.year).ptr;
  for (int part : {c.month - 1, c.day, c.hour, c.minute, c.second}) {
    *p++ = ',';
    *p++ = ' ';
    if (part >= 10)
      *p++ = static_cast<char>('0' + part / 10);
    *p++ = static_cast<char>('0' + part % 10);
  }
  *p++ = ')';
  out.append(text, p);
}

std::string RenderStatsPage(const statsPage& page) {
  // Made room for at once, about as large as it gets: growing a page of many megabytes by
  // doubling would hold the old and the new copy together and copy it again and again.
  size_t size = 16384;
  for (const std::optional<Timeline>* timeline : {&page.Coarse, &page.Fine}) {
    if (!*timeline)
      continue;
    for (const auto& [row, ranges] : (*timeline)->Rows) {
      for (const Range& range : ranges)
        size += range.Label.size() + 96;  // a row of the data table with two dates
    }
  }
  std::string out;
  out.reserve(size);
  out += kHead;
  out += "    <script type=\"text/javascript\" src=\"" + std::string(kChartsLoaderUrl) +
         "\"></script>\n";
  out += kLoad;
  if (page.Coarse)
    AppendTimeline(out, *page.Coarse, "drawChartCoarse", "timeline_coarse");
  for (const BarChart& chart : page.Agg.Charts)
    AppendBarChart(out, chart);
  if (page.Fine)
    AppendTimeline(out, *page.Fine, "drawChartFine", "timeline_fine");
  out += kBody;
  for (const BarChart& chart : page.Agg.Charts)
    out += "    <div id=\"bar_chart_" + chart.ID + "\"></div>\n    <hr>\n";
  out += "  </body>\n</html>\n";
  return out;
}

}  // namespace pelto
