#include "report/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace {

// A drawn bar's place, each share in thousandths of a percent.
struct RectEntry {
  std::string css_class;
  long x, y, width, height;
  bool operator==(const RectEntry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RectEntry& r) {
  return os << r.css_class << "@" << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

long thousandths(const std::string& percent) { return std::lround(std::stod(percent) * 1000); }

// The drawn bars (the pointer's slots left out), in the order written.
std::vector<RectEntry> barsOf(const std::string& svg) {
  static const std::regex rect(
      R"re(<rect class="([a-z]+)" x="([\d.]+)%" y="([\d.]+)%" width="([\d.]+)%" height="([\d.]+)%"/>)re");
  std::vector<RectEntry> rects;
  for (std::sregex_iterator it(svg.begin(), svg.end(), rect), end; it != end; ++it) {
    if ((*it)[1] == "h") continue;
    rects.push_back({(*it)[1], thousandths((*it)[2]), thousandths((*it)[3]), thousandths((*it)[4]),
                     thousandths((*it)[5])});
  }
  return rects;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ChartBarEntry bar(std::uint64_t unique, std::uint64_t total, std::uint64_t programs = 0,
                  std::string label = "", std::string title = "") {
  return {std::move(label), std::move(title), unique, total, programs};
}

const ChartBlock kPeople = {"day-chart", "Visits per day", false};
const ChartBlock kWithPrograms = {"day-chart", "Visits and programs per day", true};

TEST(ChartTest, BothSeriesStandSideBySideOnTheHighestTotalsScale) {
  const std::string svg = renderBarChart(kPeople, {bar(5, 10), bar(0, 0), bar(1, 4)});
  // Three slots of a third of the width each; the highest total is 92% of
  // the height, the others scaled to it and rounded up.
  const std::vector<RectEntry> expected = {
      {"t", 3333, 8000, 13333, 92000},
      {"u", 16666, 54000, 13334, 46000},
      {"t", 70000, 63200, 13333, 36800},
      {"u", 83333, 90800, 13333, 9200},
  };
  EXPECT_EQ(barsOf(svg), expected) << svg;
  EXPECT_EQ(svg.find("<line"), std::string::npos);
}

TEST(ChartTest, TotalsTakeTheWholeSlotWhenNoBarHasUniqueVisits) {
  const std::string svg = renderBarChart(kPeople, {bar(0, 3), bar(0, 1)});
  const std::vector<RectEntry> expected = {{"t", 5000, 8000, 40000, 92000},
                                           {"t", 55000, 69300, 40000, 30700}};
  EXPECT_EQ(barsOf(svg), expected) << svg;
}

TEST(ChartTest, ProgramsAreALineOnTheirOwnScale) {
  const std::string svg =
      renderBarChart(kWithPrograms, {bar(1, 2, 100), bar(0, 0, 0), bar(2, 2, 50)});
  EXPECT_NE(svg.find(R"(<line class="a" x1="16.666%" y1="8%" x2="50%" y2="100%"/>)"
                     R"(<line class="a" x1="50%" y1="100%" x2="83.333%" y2="54%"/>)"),
            std::string::npos)
      << svg;
  // The visits keep their own scale: the highest total is as high as the
  // highest programs' point.
  EXPECT_EQ(barsOf(svg).front(), (RectEntry{"t", 3333, 8000, 13333, 92000}));
  // Without the series the tallies draw nothing.
  EXPECT_EQ(renderBarChart(kPeople, {bar(1, 2, 100)}).find("<line"), std::string::npos);
}

TEST(ChartTest, ProgramsLineLeavesOutTheBarsWithoutATally) {
  ChartBarEntry before = bar(1, 2, 0);
  before.tallied = false;
  // Two months before the tallies began, then two tallied: one segment
  // between the tallied ones, nothing drawn at 0 before them.
  std::string svg = renderBarChart(kWithPrograms, {before, before, bar(1, 2, 100), bar(1, 2, 50)});
  EXPECT_EQ(countOf(svg, "<line"), 1U) << svg;
  EXPECT_NE(svg.find(R"(<line class="a" x1="62.5%" y1="8%" x2="87.5%" y2="54%"/>)"),
            std::string::npos)
      << svg;
  // A tallied bar between untallied ones is a point of its own.
  svg = renderBarChart(kWithPrograms, {before, bar(1, 2, 7), before});
  EXPECT_EQ(countOf(svg, "<line"), 1U) << svg;
  EXPECT_NE(svg.find(R"(<line class="a" x1="50%" y1="8%" x2="50%" y2="8%"/>)"), std::string::npos)
      << svg;
}

TEST(ChartTest, OneHugeValueKeepsTheSmallOnesVisible) {
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  const std::string svg =
      renderBarChart(kWithPrograms, {bar(kHuge / 2, kHuge, kHuge), bar(1, 1, 1), bar(0, 0, 0)});
  const std::vector<RectEntry> expected = {
      {"t", 3333, 8000, 13333, 92000},
      {"u", 16666, 54000, 13334, 46000},
      {"t", 36666, 99900, 13334, 100},
      {"u", 50000, 99900, 13333, 100},
  };
  EXPECT_EQ(barsOf(svg), expected) << svg;
  EXPECT_NE(svg.find(R"(<line class="a" x1="16.666%" y1="8%" x2="50%" y2="99.9%"/>)"
                     R"(<line class="a" x1="50%" y1="99.9%" x2="83.333%" y2="100%"/>)"),
            std::string::npos)
      << svg;
}

TEST(ChartTest, NoBarAndOneBar) {
  const std::string none = renderBarChart(kWithPrograms, {});
  EXPECT_EQ(none,
            "<svg class=\"day-chart\" role=\"img\" aria-label=\"Visits and programs per "
            "day\">\n</svg>");

  const std::string one = renderBarChart(kWithPrograms, {bar(1, 1, 3, "Dec", "Dec 1: 1 visit")});
  // The labels take the lowest 15% of the height.
  const std::vector<RectEntry> expected = {{"t", 10000, 6800, 40000, 78200},
                                           {"u", 50000, 6800, 40000, 78200}};
  EXPECT_EQ(barsOf(one), expected) << one;
  // A single point is a line of no length, which its round cap shows.
  EXPECT_NE(one.find(R"(<line class="a" x1="50%" y1="6.8%" x2="50%" y2="6.8%"/>)"),
            std::string::npos)
      << one;
  EXPECT_NE(one.find(R"(<text x="50%" y="100%" dy="-.4em" text-anchor="middle">Dec</text>)"),
            std::string::npos)
      << one;
}

TEST(ChartTest, LabelsStandUnderTheirBarsAndAtTheEdgesWithin) {
  std::vector<ChartBarEntry> bars(30, bar(1, 1));
  bars[0].label = "Nov 24";
  bars[7].label = "Dec 1";
  bars[14].label = "8";
  bars[29].label = "23";
  const std::string svg = renderBarChart(kPeople, bars);
  EXPECT_EQ(countOf(svg, "<text "), 4u);
  // The first and the last label are aligned with the chart's edges.
  EXPECT_NE(svg.find(R"(<text x="0%" y="100%" dy="-.4em" text-anchor="start">Nov 24</text>)"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(R"(<text x="25%" y="100%" dy="-.4em" text-anchor="middle">Dec 1</text>)"),
            std::string::npos);
  EXPECT_NE(svg.find(R"(<text x="48.333%" y="100%" dy="-.4em" text-anchor="middle">8</text>)"),
            std::string::npos);
  EXPECT_NE(svg.find(R"(<text x="100%" y="100%" dy="-.4em" text-anchor="end">23</text>)"),
            std::string::npos);
  // The bars leave room for the labels below them; without labels they
  // take the whole height.
  EXPECT_EQ(barsOf(svg).front().height, 78200);
  const std::string unlabelled = renderBarChart(kPeople, std::vector<ChartBarEntry>(30, bar(1, 1)));
  EXPECT_EQ(barsOf(unlabelled).front().height, 92000);
  EXPECT_EQ(unlabelled.find("<text"), std::string::npos);
}

TEST(ChartTest, TitlesLabelsAndCaptionAreEscapedText) {
  const ChartBlock chart = {"spark", "Visits of <i>\"me\"</i> & you", false};
  const std::string svg =
      renderBarChart(chart, {bar(1, 2, 0, "<b>", "Dec 1: <script>&\""), bar(0, 0, 0, "", "")});
  EXPECT_NE(svg.find(R"(<svg class="spark" role="img" )"
                     R"(aria-label="Visits of &lt;i&gt;&quot;me&quot;&lt;/i&gt; &amp; you">)"),
            std::string::npos)
      << svg;
  // The title's group answers the pointer over the whole slot.
  EXPECT_NE(svg.find("<g><title>Dec 1: &lt;script&gt;&amp;&quot;</title>"
                     R"(<rect class="h" x="0%" y="0" width="50%" height="100%"/>)"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(">&lt;b&gt;</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  // The titles are the chart's description; a bar without one has no
  // group and no <title>.
  EXPECT_NE(svg.find("<desc>Dec 1: &lt;script&gt;&amp;&quot;.</desc>"), std::string::npos);
  EXPECT_EQ(countOf(svg, "<title>"), 1u);
  EXPECT_EQ(countOf(svg, "<g>"), countOf(svg, "</g>"));
}

}  // namespace
