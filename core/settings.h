// The run settings: the configuration as every module reads it. The
// parameter loader sets each of them once per run, before anything else reads
// them; from then on they are read-only. Every string holds at most 255
// characters and its NUL; every setting is empty or 0 at program start.
#pragma once

#include "common/types.h"

// The look of the statistics page: the classic page, or the modern HTML5 page
// with the same figures.
enum PageStyle : Ushort {
  PAGESTYLE_CLASSIC = 0,
  PAGESTYLE_MODERN = 1,
};

// Whether the requests that programs make are visits like a person's
// (ROBOTS: counted), or are tallied apart and are no visits (separated).
enum RobotsRule : Ushort {
  ROBOTS_COUNTED = 0,
  ROBOTS_SEPARATED = 1,
};

// How a request must look to be a visit: the request holds the home page's
// or a watched page's text (REQUEST_RULE: literal), or it is a GET answered
// 2xx or 304 whose path is the page (pages).
enum RequestRule : Ushort {
  REQUESTRULE_LITERAL = 0,
  REQUESTRULE_PAGES = 1,
};

// How the pages and the JSON report show a site: its name as the log gave
// it (PUBLISH_SITES: full), or reduced to its network or domain (masked).
enum PublishSites : Ushort {
  PUBLISHSITES_FULL = 0,
  PUBLISHSITES_MASKED = 1,
};

// The owner's own sites (IGNORE_SITES): at most this many entries, each a
// site name, "*.suffix" or a network, as written.
constexpr int kIgnoredSiteSlots = 64;

extern char wwwlog_dir[kTextSize];
extern char work_dir[kTextSize];
extern char html_dir[kTextSize];
extern char user_name[kTextSize];
extern char page_title[kTextSize];
extern char opening_file[kTextSize];
extern char closing_file[kTextSize];
extern char output_html[kTextSize];
extern char country_id[kTextSize];
// The two optional files of the newer keywords: empty when not configured.
extern char json_output[kTextSize];
extern char country_database[kTextSize];
extern Ulong prior_report;
extern Ulong country_names_flag;
extern Ulong daily_list_flag;
extern Ulong full_list_flag;
extern SortKey daily_sort_key;
extern SortOrder daily_sort_order;
extern SortKey full_sort_key;
extern SortOrder full_sort_order;
extern PageStyle page_style;
extern RobotsRule robots_rule;
extern RequestRule request_rule;
extern PublishSites publish_sites;
extern char ignored_sites[kIgnoredSiteSlots][kTextSize];
extern Ulong ignored_site_count;

// Puts every setting back to its start value (empty or 0). For tests, which
// run several configurations in one process.
void resetSettings();
