/*
 * Builds random access log text by joining hosts, user fields, dates and request paths drawn from
 * small lists. generateLog mixes such lines with empty, filler and NUL-bearing ones, then bends
 * some to chosen lengths, while generateLineAtPieceEnd computes its padding to place the path
 * exactly. All randomness comes from the caller's generator, so adding or removing a draw changes
 * everything generated after it.
 */
#include "tests/support/loggen.h"

#include <string>

namespace testing_support {

namespace {

// The list must not be empty, since size() - 1 would wrap. Repeating a text makes it likelier: "-"
// fills three of the seven places in userField.
std::string pick(std::mt19937* rng, const std::vector<std::string>& choices) {
  return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(*rng)];
}

// Both ends are included.
int draw(std::mt19937* rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(*rng);
}

std::string requestPath(std::mt19937* rng) {
  const std::string u = kGenUser;
  return pick(rng, {"/~" + u + "/", "/%7E" + u + "/", "/%7e" + u + "/", "/~" + u, "/~" + u + "2/",
                    "/~" + u + "/index.html", "/~" + u + "/resume.html", "/~" + u + "/res",
                    "/~" + u + "/projects/index.html", "/~" + u + "/projects/", "/cv.html",
                    "/~other/cv.html", "/~j/", "/~jdo/", "/", "/~anna/", "/%7Eanna/x.html",
                    "/~" + u + "/ /~" + u + "/", "/~" + u + "/resume.htm"});
}

std::string host(std::mt19937* rng) {
  return pick(rng, {"a.example.de", "gw.example.us", "203.0.113.9", "proxy.example.co.uk",
                    "x\"y.example", "-", "very.long.host.name.that.goes.on.example.org"});
}

std::string userField(std::mt19937* rng) {
  const std::string u = kGenUser;
  // Some choices put a request, a date or a watched page where the user name stands, ahead of the
  // real ones in the line.
  return pick(rng, {"-", "-", "-", "bob", "\\\"GET /~" + u + "/ HTTP\\\"",
                    "[01/Jan/2030:00:00:00 +0000]", "\\\"/~" + u + "/resume.html\\\""});
}

std::string combinedLine(std::mt19937* rng) {
  const std::string u = kGenUser;
  // Starting at 10 keeps the day at two digits, as the single digits drawn below do for hours 10
  // to 19 and minutes 00 to 09.
  std::string day = std::to_string(draw(rng, 10, 28));
  std::string line = host(rng) + " - " + userField(rng) + " [" + day + "/Dec/2026:1" +
                     std::to_string(draw(rng, 0, 9)) + ":0" + std::to_string(draw(rng, 0, 9)) +
                     ":33 +0000] \"GET " + requestPath(rng) + " HTTP/1.1\" 200 " +
                     std::to_string(draw(rng, 0, 99999));
  if (draw(rng, 0, 2) == 0) {
    line += " \"" +
            pick(rng, {"-", "http://h/~" + u + "/", "http://h/~" + u + "/ x",
                       "http://h/~" + u + "/resume.html", "a \\\" b"}) +
            "\" \"Agent/1.0\"";
  }
  return line;
}

// Pads or cuts a line to a length where the piece rules change.
std::string shapeLength(std::mt19937* rng, std::string line) {
  const int choice = draw(rng, 0, 9);
  // Choices 0 to 4 go on, so about half the lines are reshaped.
  if (choice > 4) return line;
  static const int kLengths[] = {253, 254, 255, 256, 509, 510, 511, 765, 1000};
  std::size_t want = static_cast<std::size_t>(kLengths[draw(rng, 0, 8)] + draw(rng, -1, 1));
  if (line.size() < want) {
    // Filling with the home-page pattern lets a copy of it fall across the boundary or be cut by
    // it.
    std::string filler = pick(rng, {"x", " ", "/~" + std::string(kGenUser) + "/ ", "\""});
    while (line.size() < want) line += filler;
  }
  // Cuts a line that was already too long, and also the overshoot of a filler longer than one
  // character.
  line.resize(want);
  return line;
}

}  // namespace

std::vector<std::string> generatedPageIds() {
  const std::string u = kGenUser;
  return {"/~" + u + "/resume.html", "/~" + u + "/res", "/~" + u + "/projects/index.html",
          "cv.html"};
}

std::string generateLog(std::mt19937* rng, int count, bool incomplete_end) {
  std::string log;
  for (int i = 0; i < count; ++i) {
    std::string line;
    // Nine of the twelve outcomes give an ordinary line.
    switch (draw(rng, 0, 11)) {
      case 0:
        line = "";
        break;
      case 1:
        line = std::string(static_cast<std::size_t>(draw(rng, 1, 600)), 'q');
        break;
      case 2:
        line = combinedLine(rng);
        // The fixed text in combinedLine keeps the line from being empty, so the upper bound is
        // never negative.
        line[static_cast<std::size_t>(draw(rng, 0, static_cast<int>(line.size()) - 1))] = '\0';
        break;
      default:
        line = combinedLine(rng);
        break;
    }
    line = shapeLength(rng, line);
    log += line;
    log += draw(rng, 0, 3) == 0 ? "\r\n" : "\n";
  }
  if (incomplete_end) log += combinedLine(rng);
  return log;
}

std::string generateLineAtPieceEnd(std::mt19937* rng) {
  const std::string head = "a.example.de - ";
  const std::string date = " [12/Dec/2026:10:0" + std::to_string(draw(rng, 0, 9)) + ":33 +0000] ";
  const std::string request = "\"GET " + requestPath(rng) + " HTTP/1.1\"";
  // The user name fills the line up to where the request must stand for its
  // path to end path_end characters into the line.
  const int path_end = 255 + draw(rng, -4, 4);
  // The 10 characters taken off are the space, HTTP/1.1 and closing quote after the path. For
  // "/~jdoe/" the request has 22, so its path ends 12 in; with path_end 255, before is 243, and
  // taking off 15 for head and 30 for date leaves a user name of 198.
  const int before = path_end - static_cast<int>(request.size() - 10);
  const int user = before - static_cast<int>(head.size() + date.size());
  // Keeps at least one character, as a negative length would turn into a huge size.
  return head + std::string(static_cast<std::size_t>(user < 1 ? 1 : user), 'u') + date + request +
         " 200 " + std::to_string(draw(rng, 0, 999));
}

}  // namespace testing_support
