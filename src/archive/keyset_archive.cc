// The archive's schema, and the list read the same way from either store.
#include "keyset_archive.h"

#include <algorithm>
#include <climits>

#include "postgres_archive.h"
#include "sqlite_archive.h"

std::string archive_name_key(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// The games, keyed by number, their PGN last (a row read for the list stops
// before it); their journals, read only for a game looked up by number,
// beside them, so that the rows a page or an export reads lie close
// together. The newest-first index carries what the filters look at, so
// that walking it reads no game. A player's rows repeat the place
// and the filtered columns under the folded name: a player's page is a
// walk of one range of their index. Numbers and names compare bytewise in
// both databases (COLLATE "C" in PostgreSQL, SQLite's default), so that a
// place means the same in both.
const std::vector<archive_migration>& archive_migrations() {
  static const std::vector<archive_migration> steps = {
      {1,
       "CREATE TABLE archive_games ("
       " number TEXT NOT NULL PRIMARY KEY,"
       " white TEXT NOT NULL, black TEXT NOT NULL,"
       " white_computer INTEGER NOT NULL, black_computer INTEGER NOT NULL,"
       " level INTEGER NOT NULL,"
       " result TEXT NOT NULL, reason TEXT NOT NULL, origin TEXT NOT NULL,"
       " white_ms INTEGER NOT NULL, black_ms INTEGER NOT NULL,"
       " increment_ms INTEGER NOT NULL, control TEXT NOT NULL,"
       " started_ms INTEGER NOT NULL, ended_ms INTEGER NOT NULL,"
       " plies INTEGER NOT NULL, start_board TEXT NOT NULL,"
       " pgn TEXT NOT NULL);"
       "CREATE TABLE archive_journals ("
       " number TEXT NOT NULL PRIMARY KEY, journal TEXT NOT NULL);"
       "CREATE INDEX archive_games_newest ON archive_games"
       " (ended_ms DESC, number DESC, result, control);"
       "CREATE TABLE archive_players ("
       " name_key TEXT NOT NULL, ended_ms INTEGER NOT NULL,"
       " number TEXT NOT NULL, seat INTEGER NOT NULL,"
       " result TEXT NOT NULL, control TEXT NOT NULL,"
       " PRIMARY KEY (name_key, ended_ms DESC, number DESC)) WITHOUT ROWID;",
       "CREATE TABLE archive_games ("
       " number TEXT COLLATE \"C\" NOT NULL PRIMARY KEY,"
       " white TEXT NOT NULL, black TEXT NOT NULL,"
       " white_computer SMALLINT NOT NULL, black_computer SMALLINT NOT NULL,"
       " level INTEGER NOT NULL,"
       " result TEXT NOT NULL, reason TEXT NOT NULL, origin TEXT NOT NULL,"
       " white_ms BIGINT NOT NULL, black_ms BIGINT NOT NULL,"
       " increment_ms BIGINT NOT NULL, control TEXT NOT NULL,"
       " started_ms BIGINT NOT NULL, ended_ms BIGINT NOT NULL,"
       " plies INTEGER NOT NULL, start_board TEXT NOT NULL,"
       " pgn TEXT NOT NULL);"
       "CREATE TABLE archive_journals ("
       " number TEXT COLLATE \"C\" NOT NULL PRIMARY KEY,"
       " journal TEXT NOT NULL);"
       "CREATE INDEX archive_games_newest ON archive_games"
       " (ended_ms DESC, number DESC) INCLUDE (result, control);"
       "CREATE TABLE archive_players ("
       " name_key TEXT COLLATE \"C\" NOT NULL, ended_ms BIGINT NOT NULL,"
       " number TEXT COLLATE \"C\" NOT NULL, seat SMALLINT NOT NULL,"
       " result TEXT NOT NULL, control TEXT NOT NULL);"
       "CREATE UNIQUE INDEX archive_players_newest ON archive_players"
       " (name_key, ended_ms DESC, number DESC) INCLUDE (result, control);"},
  };
  return steps;
}

int archive_schema_latest() { return archive_migrations().back().version; }

#define ARCHIVE_LIST_COLUMNS                                           \
  "number, white, black, white_computer, black_computer, level, "      \
  "result, reason, origin, white_ms, black_ms, increment_ms, control, " \
  "started_ms, ended_ms, plies, start_board"
const char* const archive_list_columns = ARCHIVE_LIST_COLUMNS;
const char* const archive_export_columns = ARCHIVE_LIST_COLUMNS ", pgn";
const char* const archive_all_columns =
    ARCHIVE_LIST_COLUMNS
    ", pgn, (SELECT journal FROM archive_journals AS j"
    " WHERE j.number = archive_games.number)";

std::string archive_columns_of(const char* table, const char* columns) {
  std::string out = std::string(table) + ".";
  for (const char* c = columns; *c; c++) {
    out += *c;
    if (*c == ' ' && c > columns && c[-1] == ',')
      out += std::string(table) + ".";
  }
  return out;
}

std::vector<archive_seat_row> archive_seat_rows(const archived_game& g) {
  std::string white = archive_name_key(g.white);
  std::string black = archive_name_key(g.black);
  if (white == black) return {{white, 2}};
  return {{white, 0}, {black, 1}};
}

void archive_start_place(const archive_filter& filter, long long& before_ms,
                         std::string& before_number) {
  before_ms = LLONG_MAX;
  before_number.clear();
  if (filter.before_ms > 0) {
    before_ms = filter.before_ms;
    before_number = filter.before_number;
  }
  // Ended before until_ms: before (until_ms, ""), every number being
  // after "".
  if (filter.until_ms > 0 && filter.until_ms <= before_ms) {
    before_ms = filter.until_ms;
    before_number.clear();
  }
}

bool keyset_archive::list(const archive_filter& filter, int limit,
                          archive_page& out, std::string& why) {
  out = archive_page();
  if (limit <= 0) return true;
  limit = std::min(limit, archive_page_rows);
  std::string key = archive_name_key(filter.player);
  long long place_ms;
  std::string place_number;
  archive_start_place(filter, place_ms, place_number);
  // The rows that match, one more than the page when there are more.
  std::vector<archive_index_row> found;
  int looked = 0;
  int chunk = limit + 1;
  bool ended = false;
  std::vector<archive_index_row> rows;
  while (!ended && looked < archive_page_rows &&
         static_cast<int>(found.size()) <= limit) {
    int asked = std::min(chunk, archive_page_rows - looked);
    rows.clear();
    if (!index_rows(key, place_ms, place_number, filter.since_ms, asked, rows,
                    why))
      return false;
    if (static_cast<int>(rows.size()) < asked) ended = true;
    for (auto& row : rows) {
      looked++;
      place_ms = row.ended_ms;
      place_number = row.number;
      if ((filter.result.empty() || row.result == filter.result) &&
          (filter.control.empty() || row.control == filter.control)) {
        found.push_back(row);
        if (static_cast<int>(found.size()) > limit) break;
      }
    }
    chunk = std::min(chunk * 4, archive_page_rows);
  }
  if (static_cast<int>(found.size()) > limit) {
    found.pop_back();
    out.more = true;
    out.next_ms = found.back().ended_ms;
    out.next_number = found.back().number;
  } else if (!ended) {
    // The bound came first: the next page goes on from the last row
    // looked at.
    out.more = true;
    out.next_ms = place_ms;
    out.next_number = place_number;
  }
  std::vector<std::string> numbers;
  for (auto& row : found) numbers.push_back(row.number);
  return numbers.empty() || listed_games(numbers, out.games, why);
}

std::unique_ptr<archive_store> make_archive_store(const std::string& where) {
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
    return std::unique_ptr<archive_store>(new postgres_archive(where));
  return std::unique_ptr<archive_store>(new sqlite_archive(where));
}
