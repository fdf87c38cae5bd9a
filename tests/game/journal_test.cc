// Reading journals back: what is whole, what is torn, where a bad record
// ends the reading, what is refused; and fields that hold any byte survive
// the trip through a record.
#include "journal_reader.h"

#include <gc.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const std::string create_line =
    "create 1700000000000 300000000 300000000 42 w "
    "W%0A300000%20300000%0Arnbqkbnr%0Apppppppp%0A--------%0A--------%0A"
    "--------%0A--------%0APPPPPPPP%0ARNBQKBNR%0A human Ann 1 computer "
    "Untitled%20Player 1 0\n";
const std::string head = std::string("antichess-journal 1\n") + create_line;
const std::string move_line =
    "move 1700000001000 299000000 300000000 0 e2-e3\n";

TEST(JournalTest, FieldsOfAnyBytesComeBackAsWritten) {
  const std::string fields[] = {
      "",       "plain",   "two words",         "100%",         "%",
      "%41",    "line\nbreak\r\n", std::string("nul\0byte", 8), "tab\there",
      "\x7f",   "caf\xc3\xa9",     "<b>&amp;</b>",  "-"};
  for (const std::string& f : fields) {
    std::string written = journal_escape(string(f.data(), (int)f.size()));
    EXPECT_EQ(written.find_first_of(std::string(" \n\r\t\0", 5)),
              std::string::npos)
        << written;
    string back;
    ASSERT_TRUE(journal_unescape(written, back)) << written;
    EXPECT_EQ(std_of(back), f) << written;
  }
  string ignored;
  for (const char* bad : {"", "%4", "%G1", "a%", "a b", "%zz"})
    EXPECT_FALSE(journal_unescape(bad, ignored)) << bad;
}

TEST(JournalTest, WholeJournalGivesEveryRecordDecoded) {
  journal_reading* r = read_journal(
      head + move_line +
      "message 1700000002000 299000000 300000000 Ann%20resigns%0A\n" +
      "key 1700000003000 -5 7 1 -\n");
  ASSERT_EQ(r->result, journal_reading::whole) << std_of(r->why);
  ASSERT_EQ(r->records.length(), 4);
  EXPECT_EQ(std_of(r->records[0]->keyword), "create");
  EXPECT_EQ(std_of(r->records[0]->fields[4]), "Ann");
  EXPECT_EQ(std_of(r->records[0]->fields[7]), "Untitled Player");
  EXPECT_EQ(r->records[1]->clocks[0], 299000000);
  EXPECT_EQ(r->records[1]->wall_ms, 1700000001000LL);
  EXPECT_EQ(std_of(r->records[2]->fields[0]), "Ann resigns\n");
  EXPECT_EQ(r->records[3]->clocks[0], -5);
}

TEST(JournalTest, TornLastLineKeepsTheWholeRecordsBeforeIt) {
  // Cut anywhere inside the last record, even just before its line end.
  std::string full = head + move_line;
  for (size_t cut = head.size() + 1; cut < full.size(); cut++) {
    journal_reading* r = read_journal(full.substr(0, cut));
    ASSERT_EQ(r->result, journal_reading::torn) << cut;
    EXPECT_EQ(r->records.length(), 1);
    EXPECT_EQ(r->whole_bytes, static_cast<long long>(head.size()));
  }
}

TEST(JournalTest, UnreadableJournalsAreDamagedWithAReason) {
  struct bad_case {
    std::string text;
    const char* why;  // a part of the reason given
  };
  const bad_case cases[] = {
      {"", "empty"},
      {"antichess-journal 1", "no whole version line"},
      {"antichess-journal 2\n" + create_line, "unknown version"},
      {"\x89PNG\r\n\x1a\n binary garbage", "not a journal"},
      {"antichess-journal 1\n", "no whole creation record"},
      {"antichess-journal 1\n" + create_line.substr(0, 40), "no whole creation"},
      {"antichess-journal 1\n" + move_line, "does not create"},
      // A creation record cut short, and more records after it.
      {"antichess-journal 1\n" + create_line.substr(0, 40) + move_line,
       "no whole creation record (line 2"},
  };
  for (const bad_case& c : cases) {
    journal_reading* r = read_journal(c.text);
    EXPECT_EQ(r->result, journal_reading::damaged) << c.text;
    EXPECT_NE(std_of(r->why).find(c.why), std::string::npos)
        << "expected \"" << c.why << "\", got \"" << std_of(r->why) << "\"";
    EXPECT_EQ(r->records.length(), 0);
  }
}

TEST(JournalTest, ABadRecordEndsTheReadingAndKeepsTheRecordsBeforeIt) {
  struct bad_case {
    std::string rest;  // after head and one good move
    const char* why;   // a part of the reason given
  };
  const bad_case cases[] = {
      {"teleport 1 2 3 0\n", "line 4: unknown record"},
      {"move 1 2 3 0\n", "fields"},
      {"move 1 2 3 0 e2-e3 extra\n", "fields"},
      {"move x 2 3 0 e2-e3\n", "bad time or clock"},
      {"move 1 2 3 0 e2%4\n", "badly escaped"},
      {"\n", "line 4: unknown record"},
      {create_line, "second creation"},
      // A record cut short by a failed write, then more whole records.
      {move_line.substr(0, 20) + move_line + move_line, "line 4"},
      {"\x01\x02 garbage\n" + move_line, "line 4"},
  };
  const std::string good = head + move_line;
  for (const bad_case& c : cases) {
    journal_reading* r = read_journal(good + c.rest);
    EXPECT_EQ(r->result, journal_reading::broken) << c.rest;
    EXPECT_NE(std_of(r->why).find(c.why), std::string::npos)
        << "expected \"" << c.why << "\", got \"" << std_of(r->why) << "\"";
    ASSERT_EQ(r->records.length(), 2) << c.rest;
    EXPECT_EQ(r->whole_bytes, static_cast<long long>(good.size()));
    EXPECT_EQ(r->records[1]->end, static_cast<long long>(good.size()));
    EXPECT_EQ(r->records[0]->end, static_cast<long long>(head.size()));
  }
}

TEST(JournalTest, RecordsStayWhileCollectionsRun) {
  // The records are reached only through the reading's array: collections
  // in the middle of reading a long journal must not take them.
  std::string text = head;
  for (int i = 0; i < 2000; i++)
    text += "message 1 2 3 text%20number%20" + std::to_string(i) + "\n";
  journal_reading* r = read_journal(text);
  GC_gcollect();
  std::string more = text;
  for (int round = 0; round < 3; round++) {
    journal_reading* again = read_journal(more);
    GC_gcollect();
    ASSERT_EQ(again->records.length(), 2001);
  }
  ASSERT_EQ(r->records.length(), 2001);
  for (int i = 1; i < 2001; i++)
    ASSERT_EQ(std_of(r->records[i]->fields[0]),
              "text number " + std::to_string(i - 1));
}

}  // namespace
