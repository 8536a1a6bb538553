#include "common/jsonwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

class StringSink : public JsonSink {
 public:
  int write(const char* data, std::size_t size) override {
    ++writes;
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

TEST(JsonStringTest, EveryByteComesOutAsValidJsonText) {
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
      {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"line separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
      {"lone continuation byte", "a\x80z", "a\\u0080z"},
      {"bytes that never occur", "\xfe\xff\xc0\xc1\xf5", "\\u00fe\\u00ff\\u00c0\\u00c1\\u00f5"},
      {"overlong two-byte form", "\xc0\xaf", "\\u00c0\\u00af"},
      {"overlong three-byte form", "\xe0\x80\xaf", "\\u00e0\\u0080\\u00af"},
      {"overlong four-byte form", "\xf0\x8f\xbf\xbf", "\\u00f0\\u008f\\u00bf\\u00bf"},
      {"surrogate", "\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
      {"lead byte before ASCII", "\xc3(", "\\u00c3("},
      {"sequence cut by the end", "x\xe2\x82", "x\\u00e2\\u0082"},
      {"Latin-1 text", "\xd6sterreich", "\\u00d6sterreich"},
      {"valid after invalid", "\xff\xc3\xa9", "\\u00ff\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.in), c.out) << c.what;
}

TEST(JsonWriterTest, WrapsTheOuterLevelsAndKeepsDeeperOnesOnOneLine) {
  StringSink sink;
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
  EXPECT_GT(sink.writes, 2);
  EXPECT_EQ(sink.text, expected);
}

TEST(JsonWriterTest, SinkFailureIsStickyAndReportedByFinish) {
  StringSink sink;
  sink.fail_from = 1;
  JsonWriter w(&sink, 1);
  w.beginArray();
  for (int i = 0; i < 50000; ++i) w.string("element");
  EXPECT_TRUE(w.failed());
  int writes = sink.writes;
  for (int i = 0; i < 50000; ++i) w.string("more");
  w.endArray();
  EXPECT_EQ(w.finish(), -1);
  EXPECT_EQ(sink.writes, writes);  // nothing handed over after the failure
}

}  // namespace
