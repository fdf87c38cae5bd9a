// The archive in an SQLite file.
#include "sqlite_archive.h"

#include <sqlite3.h>

#include "event_loop.h"

// A cached statement in use: bound, stepped, and reset when it goes out of
// scope (so that it holds no read open and is ready for its next use).
class sqlite_archive::statement {
 public:
  // Preparing can fail: why is then filled and s_ is null, so a caller checks ok() before it binds
  // or steps.
  statement(sqlite_archive& a, const std::string& sql, std::string& why)
      : s_(a.prepared(sql, why)) {}
  // A reset keeps the bound values, so they are cleared as well; a parameter left unbound at the
  // next use then reads as NULL, not as the last caller's value.
  ~statement() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  // A copy would reset the same shared statement a second time, perhaps in the middle of another
  // use.
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  bool ok() const { return s_ != nullptr; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so text may be gone before step() runs.
  void bind(int i, const std::string& text) {
    sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void bind(int i, long long n) { sqlite3_bind_int64(s_, i, n); }
  // SQLITE_ROW, SQLITE_DONE, or the error.
  int step() { return sqlite3_step(s_); }
  std::string text(int i) const {
    // The text is fetched before its byte count, since fetching may convert the value and change
    // its length. A NULL column becomes an empty string.
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<size_t>(sqlite3_column_bytes(s_, i)))
             : std::string();
  }
  long long integer(int i) const { return sqlite3_column_int64(s_, i); }
  int columns() const { return sqlite3_column_count(s_); }
  // find, listed_games and export_batch select different column lists, so the row reader is told
  // how many columns this row has.
  void read(archived_game& g) const {
    read_archived_row([this](int i) { return text(i); },
                      [this](int i) { return integer(i); }, columns(), g);
  }

 private:
  sqlite3_stmt* s_;
};

// Nothing is opened here; until open() succeeds, the other operations fail through not_open.
sqlite_archive::sqlite_archive(const std::string& path) : path_(path) {}

sqlite_archive::~sqlite_archive() { close(); }

// Statements are finalized before their connection closes, and the map is emptied because its
// pointers are then dead. Harmless when nothing is open, which open() and the destructor both rely
// on.
void sqlite_archive::close() {
  for (auto& s : statements_) sqlite3_finalize(s.second);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  version_ = 0;
}

// The text comes from the connection's latest error, so this is called right after the call that
// failed, before a reset, a rollback or close() can replace or remove it.
std::string sqlite_archive::failure(const char* doing) const {
  return std::string("the archive ") + path_ + ": " + doing + ": " +
         (db_ ? sqlite3_errmsg(db_) : "not open");
}

// True means closed. The reason kept from a failed open() is handed back, so later callers learn
// the cause and not just that there is no connection.
bool sqlite_archive::not_open(std::string& why) const {
  if (db_) return false;
  why = open_error_.empty() ? "the archive " + path_ + " is not open"
                            : open_error_;
  return true;
}

// Runs one or more statements that need no bound values; any rows they give are dropped. SQLite
// allocates the message, so it is copied into why and then freed.
bool sqlite_archive::exec(const char* sql, std::string& why) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  why = "the archive " + path_ + ": " +
        (message ? message : sqlite3_errmsg(db_));
  sqlite3_free(message);
  return false;
}

// The cache is keyed by the whole SQL text, so values belong in parameters: written into the text,
// they would add an entry per value. Two live statement objects with the same text would share one
// cursor and disturb each other; hence the narrow scopes around their uses.
sqlite3_stmt* sqlite_archive::prepared(const std::string& sql,
                                       std::string& why) {
  auto at = statements_.find(sql);
  if (at != statements_.end()) return at->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    why = failure("cannot prepare a statement");
    return nullptr;
  }
  statements_[sql] = s;
  return s;
}

bool sqlite_archive::open(std::string& why) {
  close();
  // NOMUTEX leaves out SQLite's own lock on the connection, so one object must not be used by two
  // threads at once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
              SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. The message is read from it first,
    // then close() frees it.
    why = open_error_ = failure("cannot open it");
    close();
    return false;
  }
  // Another connection's write (the other lane's, another process's) is
  // waited for rather than failed at once.
  sqlite3_busy_timeout(db_, 10000);
  // The journal settings come before migrate, so the schema steps are already written under them.
  // Any failure closes the connection again, leaving connected() false.
  if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", why) ||
      !migrate(why)) {
    open_error_ = why;
    close();
    return false;
  }
  open_error_.clear();
  return true;
}

// Brings the schema up to date, one transaction per step. With a file at version 2 and steps 1 to
// 3, the first two transactions read 2 and change nothing; the third runs step 3, notes it and
// commits. The steps must come in ascending order, because only the highest noted version is
// compared.
bool sqlite_archive::migrate(std::string& why) {
  if (!exec("CREATE TABLE IF NOT EXISTS archive_migrations ("
            " version INTEGER PRIMARY KEY, applied_ms INTEGER NOT NULL)",
            why))
    return false;
  const std::string current =
      "SELECT coalesce(max(version), 0) FROM archive_migrations";
  for (const archive_migration& step : archive_migrations()) {
    // Taken for writing first, so that two processes opening a new
    // archive at once apply each step once.
    if (!exec("BEGIN IMMEDIATE", why)) return false;
    // -1 stands for "not read"; 0 is a real answer, that of a new archive with no rows noted.
    long long at = -1;
    {
      // The inner block resets the query before the step's SQL runs, so no read is open on the
      // connection while the schema changes.
      statement s(*this, current, why);
      if (s.ok() && s.step() == SQLITE_ROW) at = s.integer(0);
    }
    bool done = at >= 0;
    if (done && at < step.version) {
      // The step and the row that notes it share the transaction: both are kept or neither is, so
      // a crash between them cannot make a step run twice.
      done = exec(step.sqlite, why);
      if (done) {
        statement s(*this,
                    "INSERT INTO archive_migrations (version, applied_ms)"
                    " VALUES (?1, ?2)",
                    why);
        done = s.ok();
        if (done) {
          s.bind(1, static_cast<long long>(step.version));
          s.bind(2, wall_clock_ms());
          done = s.step() == SQLITE_DONE;
          if (!done) why = failure("cannot note the schema's version");
        }
      }
    } else if (!done && why.empty()) {
      // Reached when the version could not be read; a message already left by prepared() is kept.
      why = failure("cannot read the schema's version");
    }
    if (!done) {
      // The rollback's own error goes to a separate string, so why still tells the first cause.
      std::string ignored;
      exec("ROLLBACK", ignored);
      return false;
    }
    if (!exec("COMMIT", why)) return false;
  }
  // Read again rather than taken from the loop, since the file may already have been past the last
  // step known here.
  statement s(*this, current, why);
  if (!s.ok() || s.step() != SQLITE_ROW) {
    why = failure("cannot read the schema's version");
    return false;
  }
  version_ = static_cast<int>(s.integer(0));
  // A schema from a newer server is refused, because this code's queries may not fit it.
  if (version_ > archive_schema_latest()) {
    why = "the archive " + path_ + " is at schema version " +
          std::to_string(version_) + ", newer than this server's " +
          std::to_string(archive_schema_latest());
    return false;
  }
  return true;
}

// Writes a game's rows in three tables and neither begins nor ends a transaction: put_batch does,
// and rolls back when this returns false, so no game is left half written.
bool sqlite_archive::insert(const archived_game& g, std::string& why) {
  // An empty number or one like "12a" is refused before anything is written.
  if (g.number.empty() ||
      g.number.find_first_not_of("0123456789") != std::string::npos) {
    why = "a game's number must be decimal digits, not \"" + g.number + "\"";
    return false;
  }
  {
    // The placeholders follow the order of archive_export_columns, and so must the bindings below;
    // a column added there needs a change in both.
    statement s(*this,
                std::string("INSERT INTO archive_games (") +
                    archive_export_columns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,"
                    " ?12, ?13, ?14, ?15, ?16, ?17, ?18)"
                    " ON CONFLICT DO NOTHING",
                why);
    if (!s.ok()) return false;
    s.bind(1, g.number);
    s.bind(2, g.white);
    s.bind(3, g.black);
    s.bind(4, static_cast<long long>(g.white_computer));
    s.bind(5, static_cast<long long>(g.black_computer));
    s.bind(6, static_cast<long long>(g.level));
    s.bind(7, g.result);
    s.bind(8, g.reason);
    s.bind(9, g.origin);
    s.bind(10, g.white_ms);
    s.bind(11, g.black_ms);
    s.bind(12, g.increment_ms);
    s.bind(13, g.control);
    s.bind(14, g.started_ms);
    s.bind(15, g.ended_ms);
    s.bind(16, static_cast<long long>(g.plies));
    s.bind(17, g.start_board);
    s.bind(18, g.pgn);
    if (s.step() != SQLITE_DONE) {
      why = failure("cannot keep a game");
      return false;
    }
  }
  // Kept before: its journal and players' rows are there already.
  if (sqlite3_changes(db_) == 0) return true;
  {
    statement s(*this,
                "INSERT INTO archive_journals (number, journal)"
                " VALUES (?1, ?2) ON CONFLICT DO NOTHING",
                why);
    if (!s.ok()) return false;
    s.bind(1, g.number);
    s.bind(2, g.journal);
    if (s.step() != SQLITE_DONE) {
      why = failure("cannot keep a game's journal");
      return false;
    }
  }
  // Each seat's row repeats the game's end, result and control, so that index_rows can list a
  // player's games from this table alone.
  for (const archive_seat_row& seat : archive_seat_rows(g)) {
    statement s(*this,
                "INSERT INTO archive_players"
                " (name_key, ended_ms, number, seat, result, control)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING",
                why);
    if (!s.ok()) return false;
    s.bind(1, seat.name_key);
    s.bind(2, g.ended_ms);
    s.bind(3, g.number);
    s.bind(4, static_cast<long long>(seat.seat));
    s.bind(5, g.result);
    s.bind(6, g.control);
    if (s.step() != SQLITE_DONE) {
      why = failure("cannot keep a game's player");
      return false;
    }
  }
  return true;
}

bool sqlite_archive::put(const archived_game& g, std::string& why) {
  return put_batch(std::vector<archived_game>{g}, why);
}

// All the games are kept or none. Taking the write lock at BEGIN means any wait for another writer
// happens here, up to the busy timeout, and not halfway through the batch. An empty batch
// succeeds.
bool sqlite_archive::put_batch(const std::vector<archived_game>& games,
                               std::string& why) {
  if (not_open(why)) return false;
  if (!exec("BEGIN IMMEDIATE", why)) return false;
  for (const archived_game& g : games)
    if (!insert(g, why)) {
      std::string ignored;
      exec("ROLLBACK", ignored);
      return false;
    }
  if (exec("COMMIT", why)) return true;
  // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail; the
  // rollback ends it.
  std::string ignored;
  exec("ROLLBACK", ignored);
  return false;
}

// Returns 1 when found, 0 when there is no such game, and -1 on an error, with why set. out is
// written only for 1.
int sqlite_archive::find(const std::string& number, archived_game& out,
                         std::string& why) {
  if (not_open(why)) return -1;
  statement s(*this,
              std::string("SELECT ") + archive_all_columns +
                  " FROM archive_games WHERE number = ?1",
              why);
  if (!s.ok()) return -1;
  s.bind(1, number);
  int step = s.step();
  if (step == SQLITE_DONE) return 0;
  if (step != SQLITE_ROW) {
    why = failure("cannot read a game");
    return -1;
  }
  s.read(out);
  return 1;
}

// Appends up to n rows, newest first, from strictly before the given place. From (5000, "17"), a
// row (5000, "16") or (4999, "99") qualifies and (5000, "17") does not, so the last row of one
// page serves as the start of the next with no repeats, even where games ended in the same
// millisecond. Rows already appended stay in out when a later step fails.
bool sqlite_archive::index_rows(const std::string& name_key,
                                long long before_ms,
                                const std::string& before_number,
                                long long since_ms, int n,
                                std::vector<archive_index_row>& out,
                                std::string& why) {
  if (not_open(why)) return false;
  bool player = !name_key.empty();
  statement s(*this,
              player ? "SELECT number, ended_ms, result, control"
                       " FROM archive_players WHERE name_key = ?5"
                       " AND (ended_ms, number) < (?1, ?2) AND ended_ms >= ?3"
                       " ORDER BY ended_ms DESC, number DESC LIMIT ?4"
                     : "SELECT number, ended_ms, result, control"
                       " FROM archive_games"
                       " WHERE (ended_ms, number) < (?1, ?2) AND ended_ms >= ?3"
                       " ORDER BY ended_ms DESC, number DESC LIMIT ?4",
              why);
  if (!s.ok()) return false;
  s.bind(1, before_ms);
  s.bind(2, before_number);
  s.bind(3, since_ms);
  s.bind(4, static_cast<long long>(n));
  // Only the player query has a fifth parameter.
  if (player) s.bind(5, name_key);
  int step;
  while ((step = s.step()) == SQLITE_ROW) {
    archive_index_row row;
    row.number = s.text(0);
    row.ended_ms = s.integer(1);
    row.result = s.text(2);
    row.control = s.text(3);
    out.push_back(std::move(row));
  }
  if (step == SQLITE_DONE) return true;
  why = failure("cannot read the list");
  return false;
}

// Games are appended in the order of numbers. A number with no row is skipped without an error, so
// out can gain fewer entries than were asked for and must not be matched to numbers by position.
bool sqlite_archive::listed_games(const std::vector<std::string>& numbers,
                                  std::vector<archived_game>& out,
                                  std::string& why) {
  if (not_open(why)) return false;
  // One look-up by key each, all in one read transaction (the file's
  // shared lock is taken once).
  if (!exec("BEGIN", why)) return false;
  bool ok = true;
  for (const std::string& number : numbers) {
    statement s(*this,
                std::string("SELECT ") + archive_list_columns +
                    " FROM archive_games WHERE number = ?1",
                why);
    if (!s.ok()) {
      ok = false;
      break;
    }
    s.bind(1, number);
    int step = s.step();
    if (step == SQLITE_ROW) {
      out.emplace_back();
      s.read(out.back());
    } else if (step != SQLITE_DONE) {
      why = failure("cannot read the list");
      ok = false;
      break;
    }
  }
  std::string ignored;
  exec(ok ? "COMMIT" : "ROLLBACK", ok ? why : ignored);
  return ok;
}

bool sqlite_archive::export_batch(
    const archive_filter& filter, int limit,
    const std::function<void(const archived_game&)>& each, std::string& why) {
  if (not_open(why)) return false;
  // SQLite takes a negative LIMIT as no limit at all, so such a value must not reach the query.
  if (limit <= 0) return true;
  long long before_ms;
  std::string before_number;
  archive_start_place(filter, before_ms, before_number);
  bool player = !filter.player.empty();
  // Both queries number their shared parameters alike, so one run of bindings serves them; ?7 is
  // for the player alone. An empty result or control in the filter makes its condition true for
  // every row.
  std::string sql =
      player ? "SELECT " + archive_columns_of("g", archive_export_columns) +
                   " FROM archive_players p JOIN archive_games g"
                   " ON g.number = p.number WHERE p.name_key = ?7"
                   " AND (p.ended_ms, p.number) < (?1, ?2)"
                   " AND p.ended_ms >= ?3"
                   " AND (?4 = '' OR p.result = ?4)"
                   " AND (?5 = '' OR p.control = ?5)"
                   " ORDER BY p.ended_ms DESC, p.number DESC LIMIT ?6"
             : std::string("SELECT ") + archive_export_columns +
                   " FROM archive_games"
                   " WHERE (ended_ms, number) < (?1, ?2) AND ended_ms >= ?3"
                   " AND (?4 = '' OR result = ?4)"
                   " AND (?5 = '' OR control = ?5)"
                   " ORDER BY ended_ms DESC, number DESC LIMIT ?6";
  statement s(*this, sql, why);
  if (!s.ok()) return false;
  s.bind(1, before_ms);
  s.bind(2, before_number);
  s.bind(3, filter.since_ms);
  s.bind(4, filter.result);
  s.bind(5, filter.control);
  s.bind(6, static_cast<long long>(limit));
  if (player) s.bind(7, archive_name_key(filter.player));
  int step;
  // One object is refilled for each row, so each must copy what it wants to keep. It runs while
  // the statement is still being stepped, and may have been called for some games before a false
  // return.
  archived_game g;
  while ((step = s.step()) == SQLITE_ROW) {
    s.read(g);
    each(g);
  }
  if (step == SQLITE_DONE) return true;
  why = failure("cannot read the export");
  return false;
}

// games is set only on success.
bool sqlite_archive::count(long long& games, std::string& why) {
  if (not_open(why)) return false;
  statement s(*this, "SELECT count(*) FROM archive_games", why);
  if (!s.ok()) return false;
  if (s.step() != SQLITE_ROW) {
    why = failure("cannot count the games");
    return false;
  }
  games = s.integer(0);
  return true;
}
