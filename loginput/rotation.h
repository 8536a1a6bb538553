// The generation that logrotate made of a log beside it: where the lines
// after a log's last position went when the log was rotated, looked for
// among the names logrotate gives (NAME.1, NAME.0, NAME.1.gz, NAME.0.gz,
// NAME-YYYYMMDD, NAME-YYYYMMDD.gz) and known by the remembered content.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "loginput/logtools.h"
#include "platform/env.h"

// Whether suffix, put after a log's path, is one of logrotate's names for
// its newest generation.
bool isRotationSuffix(std::string_view suffix);

// Whether path names a generation itself (NAME.N, NAME-YYYYMMDD, either
// maybe with ".gz"): logrotate makes no generations of those.
bool isGenerationPath(std::string_view path);

// Whether the file at path (decompressed when the name ends in ".gz") holds
// the mark's content and more: its first bytes, the bytes just before its
// position, and at least one byte after it. *info gets the file's status.
bool holdsLinesAfterMark(const std::string& path, const LogMarkEntry& mark,
                         platform::FileInfo* info);

// Decides whether a file found beside a log is one that the run reads.
using ListedTest = std::function<bool(const std::string& path, const platform::FileInfo& info)>;

// The first generation beside the log at path that holds the lines after
// the mark and that listed does not claim, in the order above (the dated
// names newest first): its suffix, with *info its status; or empty. The
// fixed names cost a stat each, the dated ones one listing of the
// directory, and only a file that exists is read.
std::string findRotatedGeneration(const std::string& path, const LogMarkEntry& mark,
                                  const ListedTest& listed, platform::FileInfo* info);
