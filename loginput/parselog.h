// The four access-log line layouts: "default" (the Common or Combined Log
// Format), "GN", "EMWAC" and "vhost_combined" (the Combined Log Format behind
// the virtual host and its port, as Debian's apache2 writes it to
// other_vhosts_access.log). For one line the module says whether it requests
// the user's home page, which site made the request and when, and which of
// the layouts the line fits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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
// every field within its range), and a line of "vhost_combined" is not taken
// for one of "default"; else 0. Tells a log of another layout.
Int parseEntryFitsLayout(const char* data);
// The layouts the line fits, as parseEntryFitsLayout would say for each: bit
// i stands for the layout parseLogTypeNameAt(i) names.
unsigned parseFittingLayouts(const char* data);
// The name of the layout in force ("default", "GN", "EMWAC" or
// "vhost_combined").
const char* parseGetLogTypeName();
// The name of the layout with that index (0 to 3), else null.
const char* parseLogTypeNameAt(Int index);
// Every layout's name, in the order of their indexes, separated by ", ".
std::string parseLogTypeNames();

// Lines of a log looked at for its layout, and how many of them it takes to
// say that the log is of another layout than the one in force when they fit
// no layout the program knows.
constexpr Ulong kLayoutSample = 64;
constexpr Ulong kLayoutEnough = 8;

// What the first lines of a log say of its layout.
struct LayoutCheckBlock {
  Ulong looked = 0;   // lines looked at
  Ulong fitting = 0;  // of them, the lines that fit the layout in force
  // The other layout that more than half of them fit (the one most fit),
  // else null.
  const char* seeming = nullptr;
};

// Looks at the first kLayoutSample lines of lines (whole lines, each ending
// in its line feed), each as the entry the reader makes of it: its first
// 255 characters without the line end.
void parseCheckLogLayout(std::string_view lines, LayoutCheckBlock* check);
// Whether the check shows a log of another layout: none of the lines looked
// at fits the layout in force, and either they are kLayoutEnough or more or
// most of them fit another layout (a quiet server's run may read only a few
// lines, every run of it).
bool isLogLayoutRefused(const LayoutCheckBlock& check);
// The part of the line that the home-page test and the watched-page search
// look at, for the layout in force: in the "default" layout the quoted
// request field, elsewhere (and for a line without such a field) the whole
// line.
void parseRequestSpan(const char* data, const char** begin, std::size_t* length);
// parseRequestSpan, and whether the span is the quoted request field: the
// fields after it (a combined line's referrer and user agent) then begin
// past the span.
bool parseRequestField(const char* data, const char** begin, std::size_t* length);
// Whether the layout in force writes the request as a quoted field with the
// status after it ("default", "vhost_combined"); the others ("GN", "EMWAC")
// are searched whole.
bool parseLayoutQuotesRequest();
// parseHomePage over a span that parseRequestSpan gave, so that the log phase
// finds a line's request field once for both of its tests.
Int parseHomePageInSpan(const char* span, std::size_t length);
// The texts the home-page test looks for ("/~USER/ " and "/%7EUSER/ "),
// appended to *patterns: a line that holds neither in its request span is no
// home-page request.
void parseHomePagePatterns(std::vector<std::string>* patterns);
