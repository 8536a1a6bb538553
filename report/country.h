// Country names of the visiting sites: for a site name, from the table
// "country.txt" in the working directory by the name's two-letter top-level
// domain; for an address, from the country database of COUNTRY_DATABASE when
// one is configured. Every page style labels its visitor lists through
// getCountryLabel.
#pragma once

#include "common/types.h"

constexpr int kCountrySlots = 512;

struct CountryCodeEntry {
  char code[4];
  char label[64];
};

extern CountryCodeEntry* country_list[kCountrySlots];

// 0 when an empty line ended the table; -1 when the file is missing, cannot
// be opened or is no regular file (the last two reported on the diagnostics
// channel), ends before an empty line, or memory runs out. The entries read
// stay.
Long initCountryCode();
// The entry for the site's top-level domain, or null.
const CountryCodeEntry* getCountryCode(const char* site);

// Opens the country database named by country_database when country names
// are enabled (a relative path is taken in work_dir). One that cannot be
// opened is reported on the diagnostics channel and not used: addresses then
// get no country, as without one. 0 opened, 1 none wanted, -1 failure.
Long initCountryDatabase();

// The country of a site, whichever source knows it.
struct SiteCountry {
  const char* code;   // country.txt's code, or the database's ISO 3166 code
  const char* name;   // the name as text; null when the database holds none
  const char* label;  // the name as HTML: country.txt's as written, the
                      // database's escaped; null with name
};

// 1 and *result when the site's country is known, else 0. While a country
// database is open, an IPv4 or IPv6 address (IPv4-mapped included) is looked
// up there alone; every other name, and every name while none is open, by
// its top-level domain in country.txt. COUNTRY_NAMES and COUNTRY_ID play no
// part here.
int findSiteCountry(const char* site, SiteCountry* result);

// What a visitor list writes in parentheses after the site's name, as HTML;
// null when country names are off, the site's country or its name is
// unknown, or it is the owner's own (its code equals country_id).
const char* getCountryLabel(const char* site);
