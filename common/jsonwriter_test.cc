/*
 * Checks the JSON text in two ways: against strings written out by hand, and against a second,
 * simpler escaper that works one code point at a time. Random texts and every byte value at many
 * places go through both escapers, and the results must agree byte for byte. The writer tests
 * gather the output in a sink in memory that can also be told to fail. They compare its text only
 * after finish(), because the writer holds back the text that has not yet filled a piece.
 */
#include "common/jsonwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

class StringSink : public JsonSink {
 public:
  int write(const char* data, std::size_t size) override {
    ++writes;
    // writes already counts this call, so with fail_from = 1 the first call is taken and the
    // second is the first to fail. A failed call is counted too but adds nothing to text.
    if (fail_from >= 0 && writes > fail_from) return -1;
    text.append(data, size);
    return 0;
  }
  std::string text;
  int writes = 0;
  int fail_from = -1;  // writes after this many fail; -1 = never
};

std::string body(const std::string& bytes) {
  std::string out;
  appendJsonStringBody(&out, bytes);
  return out;
}

// The escaping rules written out plainly, one code point at a time, as a
// reference for the writer's word-at-a-time escaper.
std::string referenceBody(std::string_view text) {
  std::string out;
  auto code = [&out](unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    out += escape;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for ASCII in the test
    // below, hence the cast.
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const char* shorter = nullptr;
      if (c == '"') shorter = "\\\"";
      if (c == '\\') shorter = "\\\\";
      if (c == '\b') shorter = "\\b";
      if (c == '\f') shorter = "\\f";
      if (c == '\n') shorter = "\\n";
      if (c == '\r') shorter = "\\r";
      if (c == '\t') shorter = "\\t";
      if (shorter != nullptr) {
        out += shorter;
      } else if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&') {
        code(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A continuation byte (0x80 to 0xbf) gets length 0 and so is invalid at once. Bytes from 0xf8
    // up get 4 here and are turned down by the test against 0xf7.
    std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    // Keeps the lead's payload bits, and the loop adds six for each continuation byte. For e2 82
    // ac: 0xe2 & 0x0f = 2, then 2 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2c = 0x20ac.
    unsigned point = c & (length == 2 ? 0x1fu : length == 3 ? 0x0fu : 0x07u);
    bool valid = length != 0 && c <= 0xf7 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xc0) == 0x80;
      point = (point << 6) | (next & 0x3fu);
    }
    // The least code point that needs each length, indexed by the length. Anything below it is an
    // overlong form: c0 af decodes to 0x2f, which is under 0x80, and is refused.
    const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && point >= smallest[length] && point <= 0x10ffff &&
            (point < 0xd800 || point > 0xdfff);
    if (!valid) {
      code(c);
      ++i;
    } else {
      if (point == 0x2028 || point == 0x2029) {
        code(point);
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
    }
  }
  return out;
}

// Text of the kinds that names from logs and country databases hold, mixed
// at random: plain runs, every byte value, well-formed sequences of any
// length (U+2028 and U+2029 among them), and malformed ones.
std::string randomText(std::mt19937& random, std::size_t pieces) {
  std::string text;
  auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  // Encodes by size alone and turns no point down, so a surrogate or a point above 0x10ffff comes
  // out as ill-formed bytes: 0xd800 gives ed a0 80.
  auto utf8 = [&text](unsigned point) {
    if (point < 0x80) {
      text += static_cast<char>(point);
    } else if (point < 0x800) {
      text += static_cast<char>(0xc0 | (point >> 6));
      text += static_cast<char>(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
      text += static_cast<char>(0xe0 | (point >> 12));
      text += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
      text += static_cast<char>(0x80 | (point & 0x3f));
    } else {
      text += static_cast<char>(0xf0 | (point >> 18));
      text += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
      text += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
      text += static_cast<char>(0x80 | (point & 0x3f));
    }
  };
  // The last three are ill-formed: an overlong form, a surrogate and the code point 0x110000.
  const std::string_view marks[] = {"\"",
                                    "\\",
                                    "<",
                                    ">",
                                    "&",
                                    "\x7f",
                                    "\xe2\x80\xa8",
                                    "\xe2\x80\xa9",
                                    "\xc0\xaf",
                                    "\xed\xa0\x80",
                                    "\xf4\x90\x80\x80"};
  for (std::size_t n = 0; n < pieces; ++n) {
    switch (pick(6)) {
      case 0:  // a plain run, often longer than a word
        for (unsigned k = pick(40); k > 0; --k) text += static_cast<char>('a' + pick(26));
        break;
      case 1:  // any byte
        text += static_cast<char>(pick(256));
        break;
      case 2:  // any code point, surrogates and those above U+10FFFF included
        utf8(pick(0x110000 + 0x1000));
        break;
      case 3:  // a marked byte or sequence
        text += marks[pick(sizeof marks / sizeof marks[0])];
        break;
      case 4:  // a sequence cut short
        // Points from 0x800 to 0xffff take three bytes, so dropping the last leaves a lead and one
        // continuation byte. A next piece that begins with a continuation byte may complete the
        // sequence again.
        utf8(0x800 + pick(0x10000 - 0x800));
        text.pop_back();
        break;
      default:  // a run of continuation bytes
        for (unsigned k = 1 + pick(5); k > 0; --k) text += static_cast<char>(0x80 + pick(0x40));
    }
  }
  return text;
}

// Which bytes are well-formed UTF-8 is held in common/utf8_test.cc; these
// cases hold what the writer makes of each kind.
TEST(JsonStringTest, EveryByteComesOutAsValidJsonText) {
  // A text that holds a NUL needs its length given, since a bare literal would end there. A hex
  // escape takes in every hex digit after it, so a literal that goes on with a digit or a letter
  // from a to f must be split at that point.
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain ASCII", "www.example.de", "www.example.de"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"short control escapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"other controls and DEL", std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
      {"NUL inside the text", std::string("a\0b", 3), "a\\u0000b"},
      {"markup", "</script><b>&amp;", "\\u003c/script\\u003e\\u003cb\\u003e\\u0026amp;"},
      {"two-byte UTF-8", "C\xc3\xb4te", "C\xc3\xb4te"},
      {"three-byte UTF-8", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"line separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
      {"lone continuation byte", "a\x80z", "a\\u0080z"},
      {"sequence cut by the end", "x\xe2\x82", "x\\u00e2\\u0082"},
      {"Latin-1 text", "\xd6sterreich", "\\u00d6sterreich"},
      {"valid after invalid", "\xff\xc3\xa9", "\\u00ff\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.in), c.out) << c.what;
}

TEST(JsonStringTest, EscaperAgreesWithTheReferenceOnRandomText) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(20261130);
  for (int round = 0; round < 20000; ++round) {
    std::string text = randomText(random, 1 + random() % 12);
    ASSERT_EQ(body(text), referenceBody(text)) << testing::PrintToString(text);
  }
  // Every byte value at every place of texts that take blocks, words and
  // single bytes.
  for (int c = 0; c < 256; ++c) {
    for (std::size_t length = 0; length < 40; ++length) {
      // at may equal length, which puts the byte after the last x. The texts are thus 1 to 40
      // bytes long.
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'x');
        text.insert(at, 1, static_cast<char>(c));
        ASSERT_EQ(body(text), referenceBody(text)) << c << " at " << at << " of " << length;
      }
    }
  }
}

TEST(JsonStringTest, WriterEscapesLongStringsAndKeysAsTheReference) {
  // Long enough to be escaped piece by piece, with the sequences at the cuts.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string text = randomText(random, 50 + random() % 600);
    StringSink sink;
    // At wrap depth 0 the object stays on one line, so the expected text has no blanks, and its
    // line feed is the one finish() adds.
    JsonWriter w(&sink, 0);
    w.beginObject();
    w.key(text);
    w.string(text);
    w.endObject();
    ASSERT_EQ(w.finish(), 0);
    std::string quoted = referenceBody(text);
    quoted.insert(quoted.begin(), '"');
    quoted += '"';
    std::string expected(1, '{');
    expected.append(quoted).append(1, ':').append(quoted).append("}\n");
    ASSERT_EQ(sink.text, expected) << round;
  }
}

TEST(JsonWriterTest, WrapsTheOuterLevelsAndKeepsDeeperOnesOnOneLine) {
  StringSink sink;
  // With 2, the outer object (depth 0) and the containers directly in it (depth 1) are wrapped.
  // The object inside "list" is at depth 2 and stays on one line together with its array.
  JsonWriter w(&sink, 2);
  w.beginObject();
  w.key("n");
  w.number(0);
  w.key("big");
  w.number(UINT64_MAX);
  w.key("none");
  w.null();
  w.key("inner");
  w.beginObject();
  w.key("s");
  w.string("x");
  w.endObject();
  w.key("list");
  w.beginArray();
  w.beginObject();
  w.key("a");
  w.number(1);
  w.key("deep");
  w.beginArray();
  w.number(2);
  w.number(3);
  w.endArray();
  w.endObject();
  w.string("y");
  w.endArray();
  w.key("empty");
  // An empty container closes right after its opening bracket, even at a wrapped depth.
  w.beginArray();
  w.endArray();
  w.key("blank");
  w.beginObject();
  w.endObject();
  w.endObject();
  ASSERT_EQ(w.finish(), 0);
  EXPECT_EQ(sink.text,
            "{\n"
            "  \"n\": 0,\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"none\": null,\n"
            "  \"inner\": {\n"
            "    \"s\": \"x\"\n"
            "  },\n"
            "  \"list\": [\n"
            "    {\"a\":1,\"deep\":[2,3]},\n"
            "    \"y\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"blank\": {}\n"
            "}\n");
}

TEST(JsonWriterTest, WrapDepthZeroWritesOneLine) {
  StringSink sink;
  JsonWriter w(&sink, 0);
  w.beginArray();
  w.string("a\"");
  w.beginObject();
  // Names are escaped like values, so the line feed comes out as a backslash and an n.
  w.key("k\n");
  w.number(7);
  w.endObject();
  w.endArray();
  ASSERT_EQ(w.finish(), 0);
  EXPECT_EQ(sink.text, "[\"a\\\"\",{\"k\\n\":7}]\n");
}

TEST(JsonWriterTest, LargeTextReachesTheSinkInPiecesAndWhole) {
  StringSink sink;
  JsonWriter w(&sink, 1);
  std::string expected = "[";
  w.beginArray();
  for (int i = 0; i < 20000; ++i) {
    w.string("element");
    expected += i == 0 ? "\n  \"element\"" : ",\n  \"element\"";
  }
  w.endArray();
  expected += "\n]\n";
  ASSERT_EQ(w.finish(), 0);
  // Each element after the first adds 13 bytes, about 260000 in all. That is nearly four times the
  // flush size of 65536, so pieces must go out before finish().
  EXPECT_GT(sink.writes, 2);
  EXPECT_EQ(sink.text, expected);
}

TEST(JsonWriterTest, SinkFailureIsStickyAndReportedByFinish) {
  StringSink sink;
  sink.fail_from = 1;
  JsonWriter w(&sink, 1);
  w.beginArray();
  // About 650000 bytes, some ten flush sizes, so the second write, the first to fail, comes well
  // before the loop ends and failed() is already true ahead of finish().
  for (int i = 0; i < 50000; ++i) w.string("element");
  EXPECT_TRUE(w.failed());
  int writes = sink.writes;
  // Another 500000 bytes would cause several more writes if the failure were not remembered.
  for (int i = 0; i < 50000; ++i) w.string("more");
  w.endArray();
  EXPECT_EQ(w.finish(), -1);
  EXPECT_EQ(sink.writes, writes);  // nothing handed over after the failure
}

}  // namespace
