// Reading a journal's text back into its records (the format is in
// journal_format.h).
#ifndef ANTICHESS_JOURNAL_READER_H
#define ANTICHESS_JOURNAL_READER_H

#include <string>

#include "gc_object.h"
#include "journal_format.h"
#include "str.h"
#include "template/array"

// One record read back: the keyword, the time, the clocks and the fields,
// decoded.
struct journal_record : public gc_object {
  string keyword;
  const journal_keyword* kind = nullptr;  // the keyword's entry in the table
  long long end = 0;  // the offset just past the record's line
  long long wall_ms = 0;
  long long clocks[2] = {0, 0};
  array<string> fields;
};

// What reading a journal's text came to.
struct journal_reading : public gc_object {
  enum outcome {
    whole,    // every line is a whole record
    torn,     // the last line was cut short: whole_bytes are kept
    broken,   // a bad line follows whole records: whole_bytes (the records
              // before it) are kept, why says what is wrong with it
    damaged   // not a journal this server can read: why says what
  };
  outcome result = damaged;
  array<journal_record*> records;
  long long whole_bytes = 0;  // bytes up to the end of the last whole line
  string why;
};

// Reads a journal's text: the version line, then records whose keyword is
// known, whose numbers are numbers and whose fields are escaped as written.
// A last line without its line end is torn; the first line that is not a
// record ends the reading (broken); a journal without a whole creation
// record is damaged.
journal_reading* read_journal(const std::string& text);

#endif
