// The journal reader on any bytes. Checks: a reading that is not damaged
// has its creation record first and keeps only whole lines; every field
// decoded writes back to an escaped text that decodes the same; the records
// written back out, line by line, read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "journal_reader.h"

namespace {

// The reading's records as the writer would write them.
std::string written(journal_reading* r) {
  std::string out = std::string(journal_version_line) + "\n";
  for (int i = 0; i < r->records.length(); i++) {
    journal_record* rec = r->records[i];
    out += std_of(rec->keyword) + " " + std::to_string(rec->wall_ms) + " " +
           std::to_string(rec->clocks[0]) + " " +
           std::to_string(rec->clocks[1]);
    for (int k = 0; k < rec->fields.length(); k++)
      out += " " + journal_escape(rec->fields[k]);
    out += "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  journal_reading* r = read_journal(text);
  if (r->result == journal_reading::damaged) {
    CHECK(r->records.length() == 0, "a damaged journal gives no records");
    return 0;
  }
  CHECK(r->records.length() > 0 && r->records[0]->keyword == "create",
        "a journal read starts with its creation");
  CHECK(r->whole_bytes > 0 && static_cast<size_t>(r->whole_bytes) <= size &&
            text[r->whole_bytes - 1] == '\n',
        "what is kept ends with a whole line");
  CHECK((r->result == journal_reading::torn ||
         r->result == journal_reading::broken) ==
            (static_cast<size_t>(r->whole_bytes) < size),
        "torn or broken exactly when bytes follow the records kept");
  CHECK(r->result != journal_reading::broken || r->why.length() > 0,
        "a broken journal says what is wrong");
  for (int i = 0; i < r->records.length(); i++)
    for (int k = 0; k < r->records[i]->fields.length(); k++) {
      string field = r->records[i]->fields[k];
      string back;
      CHECK(journal_unescape(journal_escape(field), back) &&
                std_of(back) == std_of(field),
            "a field escapes and decodes back");
    }
  journal_reading* again = read_journal(written(r));
  CHECK(again->result == journal_reading::whole &&
            again->records.length() == r->records.length(),
        "records written back read back whole");
  CHECK(written(again) == written(r), "records written back read the same");
  return 0;
}
