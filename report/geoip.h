// The country database of COUNTRY_DATABASE: a MaxMind-format file (DB-IP's
// "IP to Country Lite", MaxMind's GeoLite2 Country) read through
// libmaxminddb, which gives the country of an IPv4 or IPv6 address.
// Used by report/country only.
#pragma once

#include <string>

#include "common/status.h"

// One country record of the database, as the visitor lists use it.
struct GeoCountryBlock {
  char code[4];       // the ISO 3166 code; empty when the record holds none
  bool has_name;      // the record holds an English name
  std::string name;   // that name as text (UTF-8)
  std::string label;  // the same name as HTML: & < > " escaped
};

// Opens the database at path, closing one opened before. Ok, or the cause
// (the database is then closed): the system's reason when the file cannot be
// read, corrupt when it is no database of this format or is damaged.
Status openGeoDatabase(const char* path);
void closeGeoDatabase();
bool isGeoDatabaseOpen();

// For text that is an IPv4 or IPv6 address (an IPv4-mapped IPv6 address is
// looked up as its IPv4 address): 1 with *result when the database holds a
// country for it, 0 when it holds none. -1 when the text is no address.
int lookupGeoCountry(const char* text, const GeoCountryBlock** result);
