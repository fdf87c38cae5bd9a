// What the archive's two stores share: the schema's migrations, the record's
// columns, and the page of the list read as a bounded walk down an index
// in newest-first order.
#ifndef ANTICHESS_KEYSET_ARCHIVE_H
#define ANTICHESS_KEYSET_ARCHIVE_H

#include <string>
#include <vector>

#include "archive_store.h"

// One step of the schema: applied in a transaction of its own, with its
// number written in archive_migrations. The same steps, numbered alike,
// for both databases; only their words differ where the dialects do.
struct archive_migration {
  int version;
  const char* sqlite;
  const char* postgres;
};
const std::vector<archive_migration>& archive_migrations();

// The record's columns in the order the stores read them: the list's
// (everything but the texts), then pgn, then journal.
extern const char* const archive_list_columns;
// The list's columns and pgn: archive_games' (an export's batch).
extern const char* const archive_export_columns;
// Every column, the journal from archive_journals (selected from
// archive_games).
extern const char* const archive_all_columns;
// columns (one of the lists above) each named as table's ("g.number, ..."),
// for a query that joins tables sharing column names.
std::string archive_columns_of(const char* table, const char* columns);
constexpr int archive_list_column_count = 17;

// Reads a row in the columns' order through text(i) and integer(i).
template <class Text, class Integer>
void read_archived_row(Text text, Integer integer, int columns,
                       archived_game& g) {
  g.number = text(0);
  g.white = text(1);
  g.black = text(2);
  g.white_computer = integer(3) != 0;
  g.black_computer = integer(4) != 0;
  g.level = static_cast<int>(integer(5));
  g.result = text(6);
  g.reason = text(7);
  g.origin = text(8);
  g.white_ms = integer(9);
  g.black_ms = integer(10);
  g.increment_ms = integer(11);
  g.control = text(12);
  g.started_ms = integer(13);
  g.ended_ms = integer(14);
  g.plies = static_cast<int>(integer(15));
  g.start_board = text(16);
  g.pgn = columns > 17 ? text(17) : std::string();
  g.journal = columns > 18 ? text(18) : std::string();
}

// The rows of a player (the seats a game's names take: 0 white, 1 black,
// 2 both when the two names fold alike).
struct archive_seat_row {
  std::string name_key;
  int seat;
};
std::vector<archive_seat_row> archive_seat_rows(const archived_game& g);

// A row of an index the list walks: the place and what the filters look at.
struct archive_index_row {
  std::string number;
  long long ended_ms = 0;
  std::string result, control;
};

// A store whose list walks an index (the games' or a player's) from a
// place, newest first, in chunks, applying the filters to the rows as it
// goes and stopping after archive_page_rows rows.
class keyset_archive : public archive_store {
 public:
  bool list(const archive_filter& filter, int limit, archive_page& out,
            std::string& why) override;

 protected:
  // At most n rows of the index (of name_key's rows, or of every game's
  // when it is empty) strictly before (before_ms, before_number) and ended
  // at or after since_ms, newest first.
  virtual bool index_rows(const std::string& name_key, long long before_ms,
                          const std::string& before_number, long long since_ms,
                          int n, std::vector<archive_index_row>& out,
                          std::string& why) = 0;
  // The records numbered numbers without their texts, in that order (a
  // number that is not there is left out).
  virtual bool listed_games(const std::vector<std::string>& numbers,
                            std::vector<archived_game>& out,
                            std::string& why) = 0;
};

// The place a walk starts from: the filter's keyset place, or its until
// bound when that comes first; (LLONG_MAX, "") from the newest.
void archive_start_place(const archive_filter& filter, long long& before_ms,
                         std::string& before_number);

#endif
