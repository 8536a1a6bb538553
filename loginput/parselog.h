// The three access-log line layouts: "default" (the Common or Combined Log
// Format), "GN" and "EMWAC". For one line the module says whether it requests
// the user's home page, which site made the request and when.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/types.h"
#include "core/tstamp.h"

// 0 when a layout of that name exists and is now in force; -1 otherwise (the
// layout in force stays).
Int parseSetLogType(const char* type);
// 1 when the line requests the home page of user_name, else 0.
Int parseHomePage(const char* data);
// The visiting site's name into result (256 bytes). Always 0.
Int parseSiteName(const char* data, char* result);
// The request's time into result; all six fields are written. Always 0.
Int parseTimeStamp(const char* data, TimeStamp* result);
// 1 when the line looks like one of the layout in force: a site name can be
// taken from it and its date stands where the layout puts it (a month name,
// every field within its range); else 0. Tells a log of another layout.
Int parseEntryFitsLayout(const char* data);
// The name of the layout in force ("default", "GN" or "EMWAC").
const char* parseGetLogTypeName();
// The part of the line that the home-page test and the watched-page search
// look at, for the layout in force: in the "default" layout the quoted
// request field, elsewhere (and for a line without such a field) the whole
// line.
void parseRequestSpan(const char* data, const char** begin, std::size_t* length);
// parseHomePage over a span that parseRequestSpan gave, so that the log phase
// finds a line's request field once for both of its tests.
Int parseHomePageInSpan(const char* span, std::size_t length);
// The texts the home-page test looks for ("/~USER/ " and "/%7EUSER/ "),
// appended to *patterns: a line that holds neither in its request span is no
// home-page request.
void parseHomePagePatterns(std::vector<std::string>* patterns);
