/*
 * Holds the storage behind the extern settings, all of it global and writable. Static storage
 * starts zeroed, so strings and counts are empty before any code runs; resetSettings restores that
 * state later, without locking.
 */
#include "core/settings.h"

#include <initializer_list>

char wwwlog_dir[kTextSize];
char work_dir[kTextSize];
char html_dir[kTextSize];
char user_name[kTextSize];
char page_title[kTextSize];
char opening_file[kTextSize];
char closing_file[kTextSize];
char output_html[kTextSize];
char country_id[kTextSize];
char json_output[kTextSize];
char country_database[kTextSize];
Ulong prior_report;
Ulong country_names_flag;
Ulong daily_list_flag;
Ulong full_list_flag;
SortKey daily_sort_key;
SortOrder daily_sort_order;
SortKey full_sort_key;
SortOrder full_sort_order;
PageStyle page_style;
RobotsRule robots_rule;
RequestRule request_rule;
PublishSites publish_sites;
char ignored_sites[kIgnoredSiteSlots][kTextSize];
Ulong ignored_site_count;

void resetSettings() {
  // The array names decay to pointers, so the loop writes to the globals themselves. A string left
  // out of this list would carry its text into the next configuration.
  for (char* s : {wwwlog_dir, work_dir, html_dir, user_name, page_title, opening_file, closing_file,
                  output_html, country_id, json_output, country_database}) {
    s[0] = '\0';
  }
  prior_report = country_names_flag = daily_list_flag = full_list_flag = 0;
  daily_sort_key = full_sort_key = SORTKEY_ALPHANUMERIC;
  daily_sort_order = full_sort_order = SORTORDER_FORWARD;
  page_style = PAGESTYLE_CLASSIC;
  robots_rule = ROBOTS_COUNTED;
  request_rule = REQUESTRULE_LITERAL;
  publish_sites = PUBLISHSITES_FULL;
  // Every slot is emptied, including those past ignored_site_count.
  for (char* site : ignored_sites) site[0] = '\0';
  ignored_site_count = 0;
}
