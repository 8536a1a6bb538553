// The names of the program's files in the working directory beside the
// database's (records/dbformat.h) and the log positions' (records/posfile.h),
// for the modules that use them and for the parameter loader, which keeps
// every output from taking one of their places.
#pragma once

// The lock of a run in progress.
constexpr const char* kLockName = "hitcove.pid";
// The owner's table of country names by top-level domain.
constexpr const char* kCountryTableName = "country.txt";
// The tallies of requests made by programs (records/botfile.h): no output
// may take it.
constexpr const char* kBotsName = "hitcove.bots";
