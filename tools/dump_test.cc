/*
 * Checks the text and JSON dumps of the database file, and the dumps of the positions and bots
 * files, against file contents built in memory and written to a temporary directory. Database
 * images come from FileImage, whose calls append bytes in file order. smallDatabase gives the
 * image that the cut tests shorten, and expectedStatusOfCut holds its record boundaries, so the
 * two must change together. dumpFile, dumpBytes and dumpJson catch the output in memory, while
 * runDump starts the built tool through the shell and sees its exit status alone.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/coding.h"
#include "core/settings.h"
#include "loginput/logtools.h"
#include "records/botfile.h"
#include "records/dbfile.h"
#include "records/pagetool.h"
#include "records/posfile.h"
#include "records/sitetool.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"
#include "tools/botdump.h"
#include "tools/dbdump.h"
#include "tools/dbjson.h"
#include "tools/posdump.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// Builds a database file image field by field.
class FileImage {
 public:
  // The header takes 32 + 12 + 12 = 56 bytes. The three counts are written as given and not
  // compared with the records added later, so a test can promise more than it stores; for a
  // complete file the caller has to match them.
  void header(const char* version, Ushort year, Ulong logs, Ulong pages, Ulong visitors) {
    text(version, 32);
    times(year, 3, 5, 14, 22, 1);
    u32(logs);
    u32(pages);
    u32(visitors);
  }
  // A log record takes 256 + 4 + 2 = 262 bytes; the closing 16-bit zero is what the text dump
  // prints as "type 0".
  void log(const char* name, Ulong offset) {
    text(name, 256);
    u32(offset);
    u16(0);
  }
  // A page record takes 256 + 256 + 4 + 4 = 520 bytes. The caller must follow it with exactly as
  // many day() calls as days says, or the reader takes the next record's bytes for day records.
  void page(const char* id, const char* label, Ulong days) {
    text(id, 256);
    text(label, 256);
    u32(days);
    u32(0xdeadbeef);  // link slot: any content
  }
  // Encodes the name into the full 80 bytes first, so that visitorField appends a field of the
  // right width whatever the length of the name.
  void visitor(const char* site, Ulong days) {
    std::vector<unsigned char> field(80);
    encodeFixedString(field.data(), field.size(), site);
    // The string is built from the iterator range, not from a C string, so the field keeps its NUL
    // bytes and its width.
    visitorField(std::string(field.begin(), field.end()), days);
  }
  // A visitor record whose 80-byte site field is given as it stands.
  void visitorField(const std::string& field, Ulong days) {
    // Neither this value nor the closing 0x12345678 appears in an expected dump text. They fill 8
    // of the record's 4 + 80 + 4 + 4 = 92 bytes, and the field passed in must be 80 bytes long for
    // the later records to stay aligned.
    u32(0xffffffff);
    bytes_ += field;
    u32(days);
    u32(0x12345678);
  }
  // A day record takes 4 + 12 + 2 = 18 bytes. Year, month and time are fixed, so the day of the
  // month alone decides which of two records is earlier.
  void day(Ushort day_of_month, Ushort count) {
    u32(0xabcdef01);
    times(2024, 3, day_of_month, 10, 0, 0);
    u16(count);
  }
  // Adds bytes that belong to no record, such as a tail after the last one.
  void raw(const std::string& bytes) { bytes_ += bytes; }

  // The reference points into the image. Callers that use a temporary, as in
  // smallDatabase().bytes(), must copy the result into a string in the same statement, because the
  // image is gone after it.
  const std::string& bytes() const { return bytes_; }

 private:
  void u16(Ushort v) { appendFixed16(&bytes_, v); }
  void u32(Ulong v) { appendFixed32(&bytes_, v); }
  // Appends size bytes however short s is, which is what keeps the records at fixed widths.
  void text(const char* s, std::size_t size) {
    std::vector<unsigned char> b(size);
    encodeFixedString(b.data(), size, s);
    bytes_.append(reinterpret_cast<const char*>(b.data()), size);
  }
  void times(Ushort y, Ushort mo, Ushort d, Ushort h, Ushort mi, Ushort s) {
    // The list is walked from left to right, so the order in the braces is the order in the file:
    // six 16-bit fields, 12 bytes.
    for (Ushort v : {y, mo, d, h, mi, s}) u16(v);
  }

  std::string bytes_;
};

// One log, one page with two day records, one visitor with one: 984 bytes.
FileImage smallDatabase() {
  // The records begin at bytes 0 (header), 56 (log), 318 (page), 838 (the page's days), 874
  // (visitor) and 966 (the visitor's day), and the file ends at 984. The cut tests use these
  // positions as plain numbers.
  FileImage f;
  f.header("2.3.0 (Beta)", 2024, 1, 1, 1);
  f.log("/var/log/httpd/access_log", 12345);
  f.page("/~jdoe/cv.html", "My CV", 2);
  f.day(4, 3);
  f.day(5, 1);
  f.visitor("host.example.com", 1);
  f.day(5, 7);
  return f;
}

struct DumpResult {
  Int status;
  std::string text;
};

// Runs the text dump into a memory stream, so that the whole output can be compared as one string.
DumpResult dumpFile(const std::string& path) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  Int status = dumpDatabaseFile(path.c_str(), out);
  // open_memstream brings buf and size up to date on a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to the caller, who frees it.
  std::fclose(out);
  DumpResult result{status, std::string(buf, size)};
  std::free(buf);
  return result;
}

// The temporary path is not handed back, so tests that use this helper look for parts of the text
// and cannot compare the first line, which begins with the path.
DumpResult dumpBytes(const std::string& bytes) {
  TempDir dir;
  writeFile(dir.file("hitcove.db"), bytes);
  return dumpFile(dir.file("hitcove.db"));
}

TEST(DumpTest, CompleteFileIsPrintedRecordByRecordWithStatus0) {
  std::string bytes = smallDatabase().bytes();
  // Guards the boundaries written out in expectedStatusOfCut: a change to a record's width shows
  // up here before the cut tests fail.
  ASSERT_EQ(bytes.size(), 984u);
  TempDir dir;
  std::string path = dir.file("hitcove.db");
  writeFile(path, bytes);
  DumpResult r = dumpFile(path);
  EXPECT_EQ(r.status, 0);
  // The text starts just after the path, which differs from run to run and is put in front for the
  // comparison. The total line counts the visitor's one day record with its 7 requests; the page's
  // 3 and 1 are not in it.
  const char* expected =
      ": 984 bytes\n"
      "\n"
      "header\n"
      "  version          \"2.3.0 (Beta)\"\n"
      "  last_access      2024-03-05 14:22:01\n"
      "  log_entries      1\n"
      "  page_entries     1\n"
      "  visitor_entries  1\n"
      "\n"
      "logs (1)\n"
      "  1  offset 12345  type 0  \"/var/log/httpd/access_log\"\n"
      "\n"
      "pages (1)\n"
      "  1  \"/~jdoe/cv.html\"  label \"My CV\"  2 day records\n"
      "      2024-03-04 10:00:00  3\n"
      "      2024-03-05 10:00:00  1\n"
      "\n"
      "visitors (1)\n"
      "  1  \"host.example.com\"  1 day record\n"
      "      2024-03-05 10:00:00  7\n"
      "  total: 1 day records, 7 requests\n"
      "\n"
      "status 0: complete\n";
  EXPECT_EQ(r.text, path + expected);
}

// The loader's status for the small file cut to each length: the record in
// which the file ends decides it.
Int expectedStatusOfCut(std::size_t length) {
  // The tests go in file order, so the first that holds names the record that is cut. A length on
  // a boundary belongs to the next record: at 56 the header is whole and the log record has 0
  // bytes, giving -2. At 924 the result is -7, since 874 <= 924 < 966.
  if (length < 56) return -1;         // header
  if (length < 56 + 262) return -2;   // log record
  if (length < 318 + 520) return -3;  // page record
  if (length < 838 + 36) return -5;   // the page's day records
  if (length < 874 + 92) return -7;   // visitor record
  if (length < 966 + 18) return -9;   // the visitor's day record
  return 0;
}

// Covers lengths 0 to 984 inclusive, so both the empty file and the whole one are checked, and the
// printed status line has to carry the same number as the return value.
TEST(DumpTest, FileCutAtEveryLengthGivesTheLoadersStatus) {
  std::string bytes = smallDatabase().bytes();
  TempDir dir;
  std::string path = dir.file("hitcove.db");
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    writeFile(path, bytes.substr(0, length));
    DumpResult r = dumpFile(path);
    ASSERT_EQ(r.status, expectedStatusOfCut(length)) << "cut at " << length;
    std::string last_line = "status " + std::to_string(r.status) + ": ";
    EXPECT_NE(r.text.find(last_line), std::string::npos) << r.text;
  }
}

// The dump and the run's own loader must agree on every file: a damaged
// file that the dump calls complete would be a false all-clear.
TEST(DumpTest, StatusAgreesWithTheLoaderAtEveryCut) {
  // Here the expected value comes from loadSiteDatabase itself and not from the table in
  // expectedStatusOfCut, so a change in the loader that the dump does not follow fails this test.
  std::string bytes = smallDatabase().bytes();
  TempDir dir;
  resetSettings();
  // loadSiteDatabase takes no path, so the directory is passed through the global work_dir; the
  // file must therefore carry the name hitcove.db.
  copyText(work_dir, kTextSize, dir.path().c_str());
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    writeFile(dir.file("hitcove.db"), bytes.substr(0, length));
    // The loader fills lists that outlive a call. They are set up again for each length, so that
    // what one cut left behind cannot influence the next, and the page is listed under the id that
    // the file stores.
    initSiteDatabase();
    initLogList();
    initPageList();
    addPageToPageList("/~jdoe/cv.html", "My CV");
    Int loaded = loadSiteDatabase();
    ASSERT_EQ(dumpFile(dir.file("hitcove.db")).status, loaded) << "cut at " << length;
  }
  resetSettings();
}

TEST(DumpTest, CutFileShowsEverythingBeforeTheCut) {
  std::string bytes = smallDatabase().bytes();
  // The visitor record starts at 874, so this cut leaves 50 of its 92 bytes. The page's second day
  // record is the last whole record before it and must still be printed.
  DumpResult r = dumpBytes(bytes.substr(0, 874 + 50));
  EXPECT_EQ(r.status, -7);
  EXPECT_NE(r.text.find("2024-03-05 10:00:00  1\n"), std::string::npos);
  EXPECT_NE(r.text.find("visitor record at byte 874: incomplete, 50 of 92 bytes\n"),
            std::string::npos);
  EXPECT_NE(r.text.find("status -7: a visitor record is incomplete\n"), std::string::npos);
}

TEST(DumpTest, HeaderPromisingMoreRecordsThanTheFileHoldsFailsWithoutAllocating) {
  FileImage f;
  // With no logs and no pages promised, reading goes from the header straight to the first of
  // 4294967295 visitor records and finds the file at its end. The header's figures are printed
  // before that.
  f.header("2.3.0 (Beta)", 2024, 0, 0, 0xffffffff);
  DumpResult r = dumpBytes(f.bytes());
  EXPECT_EQ(r.status, -7);
  EXPECT_NE(r.text.find("visitor_entries  4294967295\n"), std::string::npos);
}

// A missing file has its own status, apart from the negative ones of a damaged file, and the text
// still gives the system's reason.
TEST(DumpTest, MissingFileIsAFreshStartWithStatus1) {
  TempDir dir;
  DumpResult r = dumpFile(dir.file("hitcove.db"));
  EXPECT_EQ(r.status, LOADSTATUS_FRESH);
  EXPECT_NE(r.text.find("No such file or directory"), std::string::npos);
}

TEST(DumpTest, FileThatCannotBeReadFailsWithMinus1) {
  TempDir dir;
  DumpResult r = dumpFile(dir.path());  // a directory is not opened at all
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.text.find(dir.path() + ": Is a directory\n"), 0U) << r.text;
  // 64 bytes are more than the 56 of the header, so a short file cannot be the cause of the -1.
  // The text must say "read error", because a cut header gives the same status.
  writeFile(dir.file("hitcove.db"), std::string(64, 'x'));
  testing_support::FaultEnv fault;
  fault.failNth(testing_support::Op::kRead, 1, EIO, "hitcove.db");
  // The fault is in force from here to the end of the test, which is why the directory case and
  // the writing of the file come before it.
  testing_support::ScopedEnv scoped(&fault);
  r = dumpFile(dir.file("hitcove.db"));
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.text.find("header at byte 0: read error"), std::string::npos) << r.text;
}

TEST(DumpTest, HostileAndUnterminatedStringsAreEscapedAndKeptWithinTheirField) {
  FileImage f;
  f.header("any \"old\" text", 2024, 0, 0, 2);
  f.visitor("evil\x1b[2J\\host\xff", 1);
  f.day(1, 1);
  // The record's day count follows the field directly. The expected closing quote right after the
  // 80th "a" shows that reading stops at the field's end even without a NUL.
  f.visitorField(std::string(80, 'a'), 1);  // fills the field: no NUL
  f.day(2, 1);
  DumpResult r = dumpBytes(f.bytes());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.text.find("\"any \\\"old\\\" text\""), std::string::npos);
  EXPECT_NE(r.text.find("\"evil\\x1b[2J\\\\host\\xff\""), std::string::npos);
  EXPECT_NE(r.text.find("\"" + std::string(80, 'a') + "\"  1 day record"), std::string::npos);
  // The escape byte must not reach the output in raw form, since a terminal would act on it.
  EXPECT_EQ(r.text.find('\x1b'), std::string::npos);
}

TEST(DumpTest, OddButLoadableRecordsAreMarked) {
  FileImage f;
  f.header("2.3.0 (Beta)", 2024, 1, 1, 1);
  // The top bit is set, so the same 32 bits read as a signed number give -2147483648.
  f.log("/logs/access_log", 0x80000000u);  // negative as a signed offset
  f.page("/gone.html", "", 0);
  // Without day records a page is kept and a visitor is dropped. The dump prints both and marks
  // only the visitor; the 4 bytes of "junk" after it leave the status at 0.
  f.visitor("empty.example.com", 0);
  f.raw("junk");
  DumpResult r = dumpBytes(f.bytes());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.text.find("offset -2147483648 (negative: read from the start)"), std::string::npos);
  EXPECT_NE(r.text.find("\"/gone.html\"  label \"\"  0 day records\n"), std::string::npos);
  EXPECT_NE(r.text.find("0 day records (dropped by the loader)\n"), std::string::npos);
  EXPECT_NE(r.text.find("4 bytes after the last record (never read)\n"), std::string::npos);
}

struct JsonDumpResult {
  Int status;
  std::string text;
  std::string problem;
};

// The JSON dump of bytes, with the clock at 2026-12-22 12:00:00 UTC.
JsonDumpResult dumpJson(const std::string& bytes) {
  // Runs the JSON dump with a fixed clock and time zone, because the "generated" time is part of
  // the compared text.
  TempDir dir;
  writeFile(dir.file("hitcove.db"), bytes);
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the new TZ value before a local time is worked out. The setting is
  // not undone, so it holds for later tests in the same process.
  tzset();
  testing_support::FaultEnv env;
  env.setTime(1797940800);
  testing_support::ScopedEnv scoped(&env);
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  JsonDumpResult result;
  result.status = dumpDatabaseJson(dir.file("hitcove.db").c_str(), out, &result.problem);
  std::fclose(out);
  result.text.assign(buf, size);
  std::free(buf);
  return result;
}

TEST(JsonDumpTest, CompleteFileGivesTheReportWithoutTodayFigures) {
  FileImage f;
  // The visitor count of 3 includes the one without day records: it is stored in the file, though
  // the report then gives "unique" as 2.
  f.header("2.3.0 (Beta)", 2024, 1, 2, 3);
  f.log("/var/log/httpd/access_log", 12345);
  f.page("/~jdoe/cv.html", "My \"CV\"", 2);
  f.day(4, 3);
  f.day(5, 1);
  f.page("/gone.html", "", 0);
  f.visitor("host.example.com", 2);
  // The later day is stored first on purpose. The day records keep their file order in the output,
  // while first_visit and logged_since must still come from March 4.
  f.day(6, 7);
  f.day(4, 2);
  f.visitor("empty.example.com", 0);  // dropped, as the loader drops it
  f.visitor("<b>\xff", 1);
  f.day(4, 1);
  JsonDumpResult r = dumpJson(f.bytes());
  ASSERT_EQ(r.status, 0) << r.problem;
  // Totals and days come from the visitors alone: March 4 has 2 + 1 = 3 visits by 2 visitors,
  // March 6 has 7 by 1, together 10. March 5 occurs only in a page's record, so "days" has no
  // entry for it. last_access is the header's own time, although a day record is later.
  EXPECT_EQ(r.text,
            "{\n"
            "  \"schema_version\": 3,\n"
            "  \"generator\": \"hitcove-dump 2.3.0 (Beta)\",\n"
            "  \"generated\": \"2026-12-22T12:00:00\",\n"
            "  \"last_access\": \"2024-03-05T14:22:01\",\n"
            "  \"logged_since\": \"2024-03-04T10:00:00\",\n"
            "  \"totals\": {\n"
            "    \"unique_today\": null,\n"
            "    \"total_today\": null,\n"
            "    \"unique\": 2,\n"
            "    \"total\": 10\n"
            "  },\n"
            "  \"days\": [\n"
            "    {\"date\":\"2024-03-04\",\"unique\":2,\"total\":3},\n"
            "    {\"date\":\"2024-03-06\",\"unique\":1,\"total\":7}\n"
            "  ],\n"
            "  \"months\": [\n"
            "    {\"month\":\"2024-03\",\"unique\":2,\"total\":10}\n"
            "  ],\n"
            "  \"years\": [\n"
            "    {\"year\":\"2024\",\"unique\":2,\"total\":10}\n"
            "  ],\n"
            "  \"pages\": [\n"
            "    {\"id\":\"/~jdoe/cv.html\",\"label\":\"My \\\"CV\\\"\",\"today\":null,\"total\":4,"
            "\"days\":[{\"date\":\"2024-03-04\",\"latest\":\"10:00:00\",\"visits\":3},"
            "{\"date\":\"2024-03-05\",\"latest\":\"10:00:00\",\"visits\":1}]},\n"
            "    {\"id\":\"/gone.html\",\"label\":\"\",\"today\":null,\"total\":0,\"days\":[]}\n"
            "  ],\n"
            "  \"visitors\": [\n"
            "    {\"site\":\"host.example.com\",\"country\":null,\"country_name\":null,\"total\":9,"
            "\"first_visit\":\"2024-03-04T10:00:00\",\"latest_visit\":\"2024-03-06T10:00:00\","
            "\"days\":[{\"date\":\"2024-03-06\",\"latest\":\"10:00:00\",\"visits\":7},"
            "{\"date\":\"2024-03-04\",\"latest\":\"10:00:00\",\"visits\":2}]},\n"
            "    {\"site\":\"\\u003cb\\u003e\\u00ff\",\"country\":null,\"country_name\":null,"
            "\"total\":1,\"first_visit\":\"2024-03-04T10:00:00\","
            "\"latest_visit\":\"2024-03-04T10:00:00\","
            "\"days\":[{\"date\":\"2024-03-04\",\"latest\":\"10:00:00\",\"visits\":1}]}\n"
            "  ]\n"
            "}\n");
}

// With no visitor the tally pass never sets logged_since, and the visitors list is opened only at
// the end of the write pass. The document must still hold every list, empty, and close properly.
TEST(JsonDumpTest, EmptyDatabaseHasNoLoggedSinceAndEmptyLists) {
  FileImage f;
  f.header("2.3.0 (Beta)", 1990, 0, 0, 0);
  JsonDumpResult r = dumpJson(f.bytes());
  ASSERT_EQ(r.status, 0) << r.problem;
  EXPECT_NE(r.text.find("\"logged_since\": null,\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("  \"days\": [],\n  \"months\": [],\n  \"years\": [],\n"
                        "  \"pages\": [],\n  \"visitors\": []\n}\n"),
            std::string::npos)
      << r.text;
}

TEST(JsonDumpTest, FileTheLoaderRefusesGivesNoDocumentAndItsStatus) {
  std::string bytes = smallDatabase().bytes();
  // Stops one byte short of the full length, because the whole file does give a document. For each
  // cut the output stays empty and the reason goes to problem.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    JsonDumpResult r = dumpJson(bytes.substr(0, length));
    ASSERT_EQ(r.status, expectedStatusOfCut(length)) << "cut at " << length;
    EXPECT_EQ(r.text, "") << "cut at " << length;
    EXPECT_NE(r.problem.find(": status " + std::to_string(r.status) + ": "), std::string::npos)
        << r.problem;
  }
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  std::string problem;
  EXPECT_EQ(dumpDatabaseJson("/nonexistent/hitcove.db", out, &problem), LOADSTATUS_FRESH);
  std::fclose(out);
  EXPECT_EQ(size, 0u);
  std::free(buf);
  // A file that cannot be opened is reported with the message of the failed open, without the
  // "status N" wording that the cut files above get.
  EXPECT_EQ(problem, "/nonexistent/hitcove.db: No such file or directory");
}

TEST(JsonDumpTest, OutputThatCannotBeWrittenIsToldByTheWritesReason) {
  TempDir dir;
  writeFile(dir.file("hitcove.db"), smallDatabase().bytes());
  // On Linux each write to this device fails with ENOSPC, so the reading succeeds and only the
  // output side goes wrong.
  std::FILE* out = std::fopen("/dev/full", "w");
  if (out == nullptr) GTEST_SKIP() << "no /dev/full here";
  std::setvbuf(out, nullptr, _IONBF, 0);  // the first write fails, not the close
  std::string problem;
  // The status is the one also used for an unreadable header, so problem is what tells the two
  // apart. It has to name the errno of the failed write, which FileSink keeps until the writer is
  // finished.
  EXPECT_EQ(dumpDatabaseJson(dir.file("hitcove.db").c_str(), out, &problem), LOADSTATUS_HEADER);
  std::fclose(out);
  EXPECT_EQ(problem, "standard output: No space left on device");
}

// Exit status of the installed tool: 0 complete, 1 missing or incomplete,
// 2 for a wrong command line.
int runDump(const std::string& args, const std::string& cwd = ".") {
  // args goes to the shell unquoted, so "a b" arrives as two arguments and a path with a space
  // would be split. The directory changes before the tool starts, so a relative HITCOVE_DUMP_BIN
  // would be looked up from cwd.
  std::string command =
      "cd '" + cwd + "' && " + std::string(HITCOVE_DUMP_BIN) + " " + args + " >/dev/null 2>&1";
  int raw = std::system(command.c_str());
  // -1 stands for a tool that did not exit by itself, for example one ended by a signal, and
  // matches none of the expected values.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(DumpTest, ExitStatusTellsCompleteFromIncompleteOrMissing) {
  TempDir dir;
  std::string bytes = smallDatabase().bytes();
  writeFile(dir.file("complete.db"), bytes);
  // 900 bytes end 26 bytes into the visitor record, a status of -7 for the dump, which the tool
  // turns into exit status 1.
  writeFile(dir.file("cut.db"), bytes.substr(0, 900));
  EXPECT_EQ(runDump(dir.file("complete.db")), 0);
  EXPECT_EQ(runDump(dir.file("cut.db")), 1);
  EXPECT_EQ(runDump(dir.file("missing.db")), 1);
  EXPECT_EQ(runDump("a b"), 2);
  EXPECT_EQ(runDump("--help"), 0);
  EXPECT_EQ(runDump("--json " + dir.file("complete.db")), 0);
  EXPECT_EQ(runDump("--json " + dir.file("cut.db")), 1);
  EXPECT_EQ(runDump("--json " + dir.file("missing.db")), 1);
  EXPECT_EQ(runDump("--json --json"), 2);
  EXPECT_EQ(runDump("--json a b"), 2);
}

TEST(DumpTest, DefaultFileIsHitcoveDbInTheCurrentDirectory) {
  TempDir dir;
  // The directory is still empty, so the same command line first finds no file and then, once the
  // file is written, succeeds.
  EXPECT_EQ(runDump("", dir.path()), 1);
  writeFile(dir.file("hitcove.db"), smallDatabase().bytes());
  EXPECT_EQ(runDump("", dir.path()), 0);
}

TEST(PositionsDumpTest, PositionsFileIsShownWithItsPathsEscapedAndItsDigests) {
  TempDir dir;
  LogMarkEntry mark;
  // The length is given because it counts the escape byte too: 9 + 1 + 3 + 10 = 23. The position
  // below does not fit in 32 bits, so a narrower field or print format would show a wrong number.
  mark.path = std::string("/var/log/\x1b[2Jaccess.log", 23);
  mark.position = 5000000000;  // past 4 GiB
  mark.at_end = true;
  mark.head = markBytes("abc");
  std::string bytes = encodePositions(0x1234, {mark});
  writeFile(dir.file("hitcove.pos"), bytes);
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(dumpPositionsFile(dir.file("hitcove.pos").c_str(), out), 0);
  // A stream opened for both writing and reading must be repositioned between the two; this also
  // flushes what was written.
  std::rewind(out);
  std::string text;
  // c is an int so that a 0xff byte in the output is not mistaken for EOF.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_NE(text.find("database key  0000000000001234\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  1  \"/var/log/\\x1b[2Jaccess.log\"\n      position 5000000000 (read to "
                      "its end)"),
            std::string::npos)
      << text;
  // The digest of "abc" begins ba7816bf8f01cfea.
  EXPECT_NE(text.find("head     3 bytes, sha256 ba7816bf8f01cfea...\n      tail     none\n"),
            std::string::npos)
      << text;
  // The heading appears only when there is something to put under it; this file has one listed log
  // and no held file.
  EXPECT_EQ(text.find("held files"), std::string::npos) << text;
  // runDump passes nothing but the path, so the tool has to recognise the kind of file by itself.
  // With its last byte missing, the same file must be refused.
  EXPECT_EQ(runDump(dir.file("hitcove.pos")), 0);
  writeFile(dir.file("cut.pos"), bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(runDump(dir.file("cut.pos")), 1);
  EXPECT_EQ(runDump(dir.file("missing.pos")), 1);
}

// The held files and the kept marks are shown apart from the listed logs'
// marks, a kept mark with the time since which it is kept.
TEST(PositionsDumpTest, HeldFilesAndKeptMarksAreShownUnderTheirOwnHeadings) {
  TempDir dir;
  LogMarkEntry listed;
  listed.path = "/var/log/access.log";
  listed.position = 10;
  // held and kept start as copies of listed and differ only in the fields set afterwards.
  LogMarkEntry held = listed;
  held.path = "/var/log/access.log.2.gz";
  held.held = true;
  LogMarkEntry kept = listed;
  // The kept mark has the same path as the listed log, so position 20 and the kept time are what
  // show that the two were not mixed up or merged.
  kept.path = "/var/log/access.log";
  kept.position = 20;
  kept.kept_since = 1767225600;
  writeFile(dir.file("hitcove.pos"), encodePositions(0x1234, {listed, held, kept}));
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(dumpPositionsFile(dir.file("hitcove.pos").c_str(), out), 0);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  // Each search text includes the heading, its count of 1 and the entry, so a mark counted under
  // the wrong heading is not found. The positions found are then compared to check the order of
  // the sections.
  const std::size_t logs = text.find("logs (1)\n  1  \"/var/log/access.log\"\n      position 10\n");
  const std::size_t held_at =
      text.find("held files (1)\n  1  \"/var/log/access.log.2.gz\"\n      position 10\n");
  const std::size_t kept_at = text.find(
      "kept marks (1)\n  1  \"/var/log/access.log\"\n      kept     since 1767225600 s\n"
      "      position 20\n");
  ASSERT_NE(logs, std::string::npos) << text;
  ASSERT_NE(held_at, std::string::npos) << text;
  ASSERT_NE(kept_at, std::string::npos) << text;
  EXPECT_LT(logs, held_at);
  EXPECT_LT(held_at, kept_at);
}

TEST(BotsDumpTest, TallyFileIsShownWithEveryAgentByteEscaped) {
  TempDir dir;
  BotFileTallyEntry search;
  // The figures 12 and 2 are the requests and sites that the dump prints, and the two site hashes
  // agree with the 2.
  search.tally = {makeTimeStamp(2026, 12, 31), AGENT_SEARCH, "Googlebot", 12, 2};
  search.sites_kept = true;
  search.site_hashes = {3, 4};
  BotFileTallyEntry given_up;
  // The name is 1 + 3 + 4 + 1 = 9 bytes long and holds an escape byte and a quote, both of which
  // must come out escaped.
  given_up.tally = {makeTimeStamp(2026, 12, 31), AGENT_TOOL, std::string("\x1b[2Jcurl\"", 9), 7, 1};
  // With its sites no longer kept, the tally still shows its last figure of 1, and the dump adds a
  // note that it has stopped counting.
  given_up.sites_kept = false;
  std::string bytes = encodeBots(0x1234, makeTimeStamp(2026, 12, 31, 23, 5, 9), {search, given_up});
  writeFile(dir.file("hitcove.bots"), bytes);
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(dumpBotsFile(dir.file("hitcove.bots").c_str(), out), 0);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_NE(text.find("database key  0000000000001234\nnewest request  2026-12-31 23:05:09\n"
                      "tallies (2)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  2026-12-31  search        \"Googlebot\"\n      requests 12  sites 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("tool          \"\\x1b[2Jcurl\\\"\"\n      requests 7  sites 1 (its "
                      "sites no longer counted)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(runDump(dir.file("hitcove.bots")), 0);
  writeFile(dir.file("cut.bots"), bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(runDump(dir.file("cut.bots")), 1);
  EXPECT_EQ(runDump(dir.file("missing.bots")), 1);
}

}  // namespace
