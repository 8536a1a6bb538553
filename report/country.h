// Country names for the two-letter top-level domain of a site name, from the
// table "country.txt" in the working directory.
#pragma once

#include "common/types.h"

constexpr int kCountrySlots = 512;

struct CountryCodeEntry {
  char code[4];
  char label[64];
};

extern CountryCodeEntry* country_list[kCountrySlots];

// 0 when an empty line ended the table; -1 when the file cannot be opened,
// ends before an empty line, or memory runs out. The entries read stay.
Long initCountryCode();
// The entry for the site's top-level domain, or null.
const CountryCodeEntry* getCountryCode(const char* site);
