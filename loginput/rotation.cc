// Invariants:
// 1. Nothing is read of a file but its first bytes, the bytes just before
//    the mark's position and one byte after it (a compressed file is
//    decompressed up to there); nothing of it is handed out.
// 2. A file is taken for the generation only when it is a regular file
//    that holds every remembered byte at its place.
#include "loginput/rotation.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/linereader.h"

namespace {

constexpr std::string_view kCompressed = ".gz";
// The numbered names, as logrotate makes them with and without
// compression (".0" with "start 0").
constexpr std::string_view kNumbered[] = {".1", ".0", ".1.gz", ".0.gz"};
// The dated names: "-YYYYMMDD" (dateext's default format), maybe ".gz".
constexpr std::size_t kDateDigits = 8;

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool isDatedSuffix(std::string_view suffix) {
  if (endsWith(suffix, kCompressed)) suffix.remove_suffix(kCompressed.size());
  if (suffix.size() != kDateDigits + 1 || suffix[0] != '-') return false;
  return std::all_of(suffix.begin() + 1, suffix.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// count bytes at offset into *out; 0 or -1.
int readAt(platform::LineReader* file, std::int64_t offset, std::size_t count, std::string* out) {
  out->assign(count, '\0');
  return file->seek(offset) == 0 && file->readExact(out->data(), count) == 0 ? 0 : -1;
}

// The dated generations beside path, latest date first.
std::vector<std::string> listDatedSuffixes(const std::string& path) {
  std::vector<std::string> suffixes;
  std::size_t cut = path.rfind(platform::kPathSeparator);
  std::string dir = cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
  std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  std::vector<std::string> names;
  if (platform::env().listDirectory(dir.c_str(), &names) != 0) return suffixes;
  for (const std::string& name : names) {
    if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0) continue;
    std::string suffix = name.substr(base.size());
    if (isDatedSuffix(suffix)) suffixes.push_back(std::move(suffix));
  }
  // The dates compare as text.
  std::sort(suffixes.begin(), suffixes.end(), std::greater<>());
  return suffixes;
}

bool isCandidate(const std::string& path, const std::string& suffix, const LogMarkEntry& mark,
                 const ListedTest& listed, platform::FileInfo* info) {
  const std::string file = path + suffix;
  if (platform::env().statPath(file.c_str(), info) != 0 || !info->is_regular) return false;
  return !listed(file, *info) && holdsLinesAfterMark(file, mark, info);
}

}  // namespace

bool isRotationSuffix(std::string_view suffix) {
  return std::find(std::begin(kNumbered), std::end(kNumbered), suffix) != std::end(kNumbered) ||
         isDatedSuffix(suffix);
}

bool isGenerationPath(std::string_view path) {
  if (endsWith(path, kCompressed)) path.remove_suffix(kCompressed.size());
  const std::size_t last = path.find_last_not_of("0123456789");
  if (last == std::string_view::npos || last + 1 == path.size()) return false;
  return path[last] == '.' || (path[last] == '-' && path.size() - last - 1 == kDateDigits);
}

bool holdsLinesAfterMark(const std::string& path, const LogMarkEntry& mark,
                         platform::FileInfo* info) {
  if (mark.position <= 0 || mark.tail.empty()) return false;
  const bool gzip = endsWith(path, kCompressed);
  platform::LineReader file(std::size_t{4} * 1024);
  if (file.open(path.c_str(), platform::OPEN_READ_NONBLOCK, gzip) != 0 ||
      file.statOpen(info) != 0 || !info->is_regular) {
    return false;
  }
  // A plain file's size says at once whether there is more than was read.
  if (!gzip && info->size <= mark.position) return false;
  std::string bytes;
  if (!mark.head.empty() &&
      (readAt(&file, 0, mark.head.length, &bytes) != 0 || !matchesMarkBytes(bytes, mark.head))) {
    return false;
  }
  const std::int64_t from = mark.position - static_cast<std::int64_t>(mark.tail.length);
  if (readAt(&file, from, mark.tail.length, &bytes) != 0 || !matchesMarkBytes(bytes, mark.tail)) {
    return false;
  }
  char next = '\0';
  return file.readExact(&next, 1) == 0;
}

std::string findRotatedGeneration(const std::string& path, const LogMarkEntry& mark,
                                  const ListedTest& listed, platform::FileInfo* info) {
  if (mark.position <= 0 || mark.tail.empty()) return {};
  for (std::string_view suffix : kNumbered) {
    if (isCandidate(path, std::string(suffix), mark, listed, info)) return std::string(suffix);
  }
  for (const std::string& suffix : listDatedSuffixes(path)) {
    if (isCandidate(path, suffix, mark, listed, info)) return suffix;
  }
  return {};
}
