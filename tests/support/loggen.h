// Made-up access logs for the differential tests of the log phase: lines of
// every shape that the piece rules and the home-page and watched-page tests
// must treat alike, drawn from a seeded generator.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace testing_support {

// The owner and the texts the generated lines are built around.
constexpr const char* kGenUser = "jdoe";
// Watched pages with shared beginnings, one inside another and one that
// needs no slash.
std::vector<std::string> generatedPageIds();

// count lines: home-page requests in both spellings and near misses of them
// (another case, no closing slash, a longer user id, the pattern in the
// referrer or the user name), watched pages and texts that share their
// beginnings, escaped quotes, lines padded to around 254, 255, 256 and
// multiples of 255 characters, CR LF ends, empty lines, stray NUL bytes,
// and, when incomplete_end, a last line without its line feed.
std::string generateLog(std::mt19937* rng, int count, bool incomplete_end);
// One line, without its line end, whose request path (one of generateLog's)
// ends within a few characters of the end of the line's first piece, before
// or after it, so that the pattern it holds stands whole in the first piece,
// just across its end, or just beyond it.
std::string generateLineAtPieceEnd(std::mt19937* rng);

}  // namespace testing_support
