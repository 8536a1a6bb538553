// Invariants:
// 1. Every position is a share of the <svg>'s width or height in percent,
//    so the chart takes the size its stylesheet gives it and fits any width
//    without scrolling, and the labels' text, in the <svg>'s own pixels, is
//    never stretched. Across, each bar has a slot of kSlot units, the chart
//    as many slots as bars.
// 2. Up, the bars stand in a plot of kPlotHeight units (the whole height,
//    or kPlotShare of it above the labels). The highest total (or unique)
//    visits reach kBarsHeight units; every other bar is scaled to it and
//    rounded up, so a value above 0 is always seen. The programs' line has a
//    scale of its own, its highest point as high as the highest bar.
// 3. Every text that reaches the chart is escaped; nothing but the caller's
//    class name is written as it stands.
// 4. A bar with a title is a group whose whole slot answers the pointer with
//    that title; the titles, joined, are also the chart's description.
#include "report/chart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "report/pagetext.h"

namespace {

constexpr std::uint64_t kSlot = 10;
constexpr std::uint64_t kPlotHeight = 1000;
constexpr std::uint64_t kBarsHeight = 920;  // the rest is room above the highest bar
// Shares in thousandths of a percent: the whole, and the plot's share of the
// height when labels stand below it.
constexpr std::uint64_t kWhole = 100000;
constexpr std::uint64_t kPlotShare = 85000;
// A label whose bar's centre is this close to an edge is aligned with that
// edge, so that it is not cut off.
constexpr std::uint64_t kEdgeShare = 10000;

void appendEscaped(std::string* out, std::string_view text) {
  for (char c : text) {
    std::string_view entity = htmlEntityOf(c);
    if (entity.empty()) {
      out->push_back(c);
    } else {
      out->append(entity);
    }
  }
}

void appendNumber(std::string* out, std::uint64_t number) { out->append(std::to_string(number)); }

// The height of value's bar when highest reaches kBarsHeight.
std::uint64_t scaledHeight(std::uint64_t value, std::uint64_t highest) {
  if (value == 0 || highest == 0) return 0;
  if (highest <= std::numeric_limits<std::uint64_t>::max() / kBarsHeight) {
    return (value * kBarsHeight + highest - 1) / highest;
  }
  const long double exact =
      static_cast<long double>(value) * kBarsHeight / static_cast<long double>(highest);
  return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(exact)), 1, kBarsHeight);
}

// A share in thousandths of a percent, as written: "12.345%", "63.2%", "8%".
void appendShare(std::string* out, std::uint64_t thousandths) {
  appendNumber(out, thousandths / 1000);
  const std::uint64_t rest = thousandths % 1000;
  if (rest != 0) {
    out->push_back('.');
    out->push_back(static_cast<char>('0' + rest / 100));
    if (rest % 100 != 0) out->push_back(static_cast<char>('0' + rest / 10 % 10));
    if (rest % 10 != 0) out->push_back(static_cast<char>('0' + rest % 10));
  }
  out->push_back('%');
}

// Where the chart's units fall on the <svg>: across (kSlot per bar) and up
// (kPlotHeight in the plot's share of the height).
struct GeometryBlock {
  std::uint64_t units_across = kSlot;
  std::uint64_t plot_share = kWhole;
  std::uint64_t across(std::uint64_t units) const { return units * kWhole / units_across; }
  std::uint64_t up(std::uint64_t units) const { return units * plot_share / kPlotHeight; }
};

void appendAttribute(std::string* out, std::string_view name, std::uint64_t share) {
  out->push_back(' ');
  out->append(name);
  out->append("=\"");
  appendShare(out, share);
  out->push_back('"');
}

// A bar from left to right (in units across) of height units above the
// plot's floor; nothing for height 0.
void appendRect(std::string* out, const GeometryBlock& at, std::string_view css_class,
                std::uint64_t left, std::uint64_t right, std::uint64_t height) {
  if (height == 0) return;
  out->append("<rect class=\"");
  out->append(css_class);
  out->push_back('"');
  appendAttribute(out, "x", at.across(left));
  appendAttribute(out, "y", at.up(kPlotHeight - height));
  appendAttribute(out, "width", at.across(right) - at.across(left));
  appendAttribute(out, "height", at.up(height));
  out->append("/>");
}

struct ScaleBlock {
  std::uint64_t people = 0;    // the highest total or unique visits
  std::uint64_t programs = 0;  // the highest programs' requests
  bool unique_shown = false;   // some bar has unique visits
};

ScaleBlock findScale(const std::vector<ChartBarEntry>& bars) {
  ScaleBlock scale;
  for (const ChartBarEntry& bar : bars) {
    scale.people = std::max({scale.people, bar.total, bar.unique});
    scale.programs = std::max(scale.programs, bar.programs);
    scale.unique_shown = scale.unique_shown || bar.unique != 0;
  }
  return scale;
}

// One bar's slot: the total visits at its left half and the unique ones at
// its right, or the total across the slot when no bar has unique visits.
void appendBar(std::string* out, const GeometryBlock& at, const ChartBarEntry& bar,
               std::uint64_t slot, const ScaleBlock& scale) {
  const std::uint64_t left = slot * kSlot;
  if (!bar.title.empty()) {
    out->append("<g><title>");
    appendEscaped(out, bar.title);
    out->append("</title>");
    // The whole column, labels included, answers the pointer.
    out->append("<rect class=\"h\"");
    appendAttribute(out, "x", at.across(left));
    out->append(" y=\"0\"");
    appendAttribute(out, "width", at.across(left + kSlot) - at.across(left));
    out->append(" height=\"100%\"/>");
  }
  const std::uint64_t middle = left + kSlot / 2;
  if (scale.unique_shown) {
    appendRect(out, at, "t", left + 1, middle, scaledHeight(bar.total, scale.people));
    appendRect(out, at, "u", middle, left + kSlot - 1, scaledHeight(bar.unique, scale.people));
  } else {
    appendRect(out, at, "t", left + 1, left + kSlot - 1, scaledHeight(bar.total, scale.people));
  }
  if (!bar.title.empty()) out->append("</g>");
  out->append("\n");
}

void appendLine(std::string* out, const GeometryBlock& at, std::uint64_t x1, std::uint64_t y1,
                std::uint64_t x2, std::uint64_t y2) {
  out->append("<line class=\"a\"");
  appendAttribute(out, "x1", at.across(x1));
  appendAttribute(out, "y1", at.up(kPlotHeight - y1));
  appendAttribute(out, "x2", at.across(x2));
  appendAttribute(out, "y2", at.up(kPlotHeight - y2));
  out->append("/>");
}

// The programs' requests as a line through the middle of each slot; a
// single bar's is a line of no length, which its round cap shows as a dot.
// Bars without a tally are left out: the line joins only tallied neighbours.
void appendProgramsLine(std::string* out, const GeometryBlock& at,
                        const std::vector<ChartBarEntry>& bars, std::uint64_t highest) {
  auto middleOf = [](std::size_t slot) { return slot * kSlot + kSlot / 2; };
  for (std::size_t slot = 0; slot < bars.size(); ++slot) {
    if (!bars[slot].tallied) continue;
    const std::uint64_t x = middleOf(slot);
    const std::uint64_t y = scaledHeight(bars[slot].programs, highest);
    const bool joined = slot + 1 < bars.size() && bars[slot + 1].tallied;
    const bool after_one = slot > 0 && bars[slot - 1].tallied;
    if (joined) {
      appendLine(out, at, x, y, middleOf(slot + 1), scaledHeight(bars[slot + 1].programs, highest));
    } else if (!after_one) {
      appendLine(out, at, x, y, x, y);  // a lone point
    }
  }
  out->append("\n");
}

void appendLabel(std::string* out, const GeometryBlock& at, std::string_view label,
                 std::uint64_t slot) {
  const std::uint64_t left = slot * kSlot;
  const std::uint64_t centre = at.across(left + kSlot / 2);
  const bool several = at.units_across > kSlot;
  out->append("<text");
  std::string_view anchor = "middle";
  if (several && centre < kEdgeShare) {
    appendAttribute(out, "x", at.across(left));
    anchor = "start";
  } else if (several && centre > kWhole - kEdgeShare) {
    appendAttribute(out, "x", at.across(left + kSlot));
    anchor = "end";
  } else {
    appendAttribute(out, "x", centre);
  }
  out->append(R"( y="100%" dy="-.4em" text-anchor=")");
  out->append(anchor);
  out->append("\">");
  appendEscaped(out, label);
  out->append("</text>\n");
}

void appendDescription(std::string* out, const std::vector<ChartBarEntry>& bars) {
  bool first = true;
  for (const ChartBarEntry& bar : bars) {
    if (bar.title.empty()) continue;
    out->append(first ? "<desc>" : "; ");
    appendEscaped(out, bar.title);
    first = false;
  }
  if (!first) out->append(".</desc>\n");
}

}  // namespace

std::string renderBarChart(const ChartBlock& chart, const std::vector<ChartBarEntry>& bars) {
  const ScaleBlock scale = findScale(bars);
  GeometryBlock at;
  at.units_across = std::max<std::uint64_t>(bars.size(), 1) * kSlot;
  const bool labelled = std::any_of(bars.begin(), bars.end(),
                                    [](const ChartBarEntry& bar) { return !bar.label.empty(); });
  if (labelled) at.plot_share = kPlotShare;
  std::string out;
  out.append("<svg class=\"");
  out.append(chart.svg_class);
  out.append(R"(" role="img" aria-label=")");
  appendEscaped(&out, chart.caption);
  out.append("\">\n");
  appendDescription(&out, bars);
  for (std::size_t slot = 0; slot < bars.size(); ++slot) {
    appendBar(&out, at, bars[slot], slot, scale);
  }
  if (chart.show_programs && !bars.empty()) appendProgramsLine(&out, at, bars, scale.programs);
  for (std::size_t slot = 0; slot < bars.size(); ++slot) {
    if (!bars[slot].label.empty()) appendLabel(&out, at, bars[slot].label, slot);
  }
  out.append("</svg>");
  return out;
}
