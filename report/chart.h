// Bar charts as inline SVG for the modern page: one slot per bar, left to
// right, with the people's unique and total visits side by side, the
// programs' requests as a line on their own scale, a label under a bar
// where one is given and each bar's figures in its <title>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ChartBarEntry {
  std::string label;       // under the bar ("22", "Dec"); empty leaves the place blank
  std::string title;       // the bar's <title>: its day or month and figures
  std::uint64_t unique;    // people's unique visits
  std::uint64_t total;     // people's visits
  std::uint64_t programs;  // automated requests (0 when not tallied)
  // Whether programs' requests were tallied for this bar: the programs' line
  // leaves out the bars before the tallies began, whose 0 would say that no
  // program came.
  bool tallied = true;
};

struct ChartBlock {
  std::string_view svg_class;  // CSS class of the <svg>
  std::string_view caption;    // its accessible name (aria-label)
  bool show_programs;          // a series for the programs' requests
};

// The chart as inline SVG text: bars[0] stands at the left. Labels, titles
// and the caption are text (& < > " are escaped); svg_class is the caller's
// own and written as it stands. The chart takes the width and height its
// stylesheet gives it, whatever the number of bars; the unique visits take
// no room when every bar's are 0.
std::string renderBarChart(const ChartBlock& chart, const std::vector<ChartBarEntry>& bars);
