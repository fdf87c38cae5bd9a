// The archive in a PostgreSQL database.
#include "postgres_archive.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <unordered_map>

#include "event_loop.h"

namespace {

// Every shard may open the archive at once: the migrations take this lock
// (for their transaction) so that each step is applied once.
const char* const migration_lock = "SELECT pg_advisory_xact_lock(7270311)";

std::string trimmed(const char* message) {
  // libpq ends its messages with a newline; cutting it lets failure() text be joined to more text
  // on one line. A null message becomes "".
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

long long integer_of(PGresult* r, int row, int column) {
  // Results are asked for in text format, so a number arrives as digits. An SQL null comes back as
  // "" and reads as 0.
  return std::strtoll(PQgetvalue(r, row, column), nullptr, 10);
}

std::string text_of(PGresult* r, int row, int column) {
  // Takes the length from libpq rather than looking for the end. An SQL null yields "", which is
  // what find() gives for a game that has no journal row.
  return std::string(PQgetvalue(r, row, column),
                     static_cast<size_t>(PQgetlength(r, row, column)));
}

void read_row(PGresult* r, int row, archived_game& g) {
  // The column count of the result decides which texts are filled: 17 from listed_games() leaves
  // pgn and journal empty, 18 from export_batch() adds pgn, 19 from find() adds both.
  read_archived_row([r, row](int i) { return text_of(r, row, i); },
                    [r, row](int i) { return integer_of(r, row, i); },
                    PQnfields(r), g);
}

}  // namespace

// A result, cleared when it goes out of scope.
class postgres_archive::result {
 public:
  explicit result(PGresult* r) : r_(r) {}
  // PQclear accepts null, so a result made from a failed run() needs no check here.
  ~result() { PQclear(r_); }
  result(const result&) = delete;
  result& operator=(const result&) = delete;
  PGresult* get() const { return r_; }
  bool ok() const { return r_ != nullptr; }

 private:
  PGresult* r_;
};

postgres_archive::postgres_archive(const std::string& url) : url_(url) {}

postgres_archive::~postgres_archive() { close(); }

void postgres_archive::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  // Prepared statements belong to the server session that just ended. If their names were kept,
  // run() would execute names the next connection has not heard of.
  prepared_.clear();
}

bool postgres_archive::connected() const {
  // PQstatus reports what libpq last noticed and asks the server nothing, so a dropped connection
  // can still look fine until a statement fails on it.
  return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

std::string postgres_archive::failure(const char* doing) const {
  // Reads the message held in conn_, so it must be called before close() and before another
  // statement replaces that message.
  return std::string("the archive's PostgreSQL database: ") + doing + ": " +
         (conn_ ? trimmed(PQerrorMessage(conn_)) : "not connected");
}

bool postgres_archive::not_open(std::string& why) const {
  if (opened_) return false;
  // Repeats the reason the last open() failed, so that later calls on a store that did not open
  // report the cause and not just the state.
  why = open_error_.empty() ? "the archive's PostgreSQL database is not open"
                            : open_error_;
  return true;
}

bool postgres_archive::connect(std::string& why) {
  close();
  // The URL's own settings come last and win; a server that does not
  // answer is given up after connect_timeout seconds.
  const char* keys[] = {"connect_timeout", "client_encoding",
                        "application_name", "dbname", nullptr};
  const char* values[] = {"10", "UTF8", "antichess", url_.c_str(), nullptr};
  // The final 1 lets dbname hold a whole connection URL, which libpq expands in place; being last
  // in the list, its settings replace the earlier keys.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // The reason is taken before close(), which frees the connection holding it.
    why = failure("cannot connect");
    close();
    return false;
  }
  // The notices of CREATE ... IF NOT EXISTS are nobody's business.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  return true;
}

bool postgres_archive::exec(const char* sql, std::string& why) {
  // PQexec takes several statements in one string, which a migration step needs and a prepared
  // statement does not allow. It stops at the first error and returns the last result. Both
  // statuses below count as success because BEGIN returns no rows while the lock's SELECT returns
  // one.
  result r(PQexec(conn_, sql));
  ExecStatusType status = r.ok() ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  why = failure("a statement failed");
  return false;
}

const char* postgres_archive::prepared(const std::string& sql,
                                      std::string& why) {
  auto at = prepared_.find(sql);
  if (at == prepared_.end()) {
    // Names count up with the map: the first statement is archive_1, the next archive_2. Entries
    // are added only after a successful prepare and removed only all together in close(), so a
    // name is not used twice on one connection.
    std::string name = "archive_" + std::to_string(prepared_.size() + 1);
    result made(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
    if (!made.ok() || PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
      why = failure("cannot prepare a statement");
      return nullptr;
    }
    at = prepared_.emplace(sql, name).first;
  }
  // The pointer is into the map's own string. Later insertions do not move it, but close() ends
  // it, so it must not be kept across a reconnect.
  return at->second.c_str();
}

PGresult* postgres_archive::run(const std::string& sql,
                                const std::vector<const std::string*>& values,
                                std::string& why) {
  const char* name = prepared(sql, why);
  if (!name) return nullptr;
  // These arrays only point into the caller's strings, which must live until the statement has
  // run. A null entry is sent as SQL null, whereas an empty string is sent as ''.
  std::vector<const char*> texts;
  std::vector<int> lengths;
  for (const std::string* v : values) {
    texts.push_back(v ? v->c_str() : nullptr);
    lengths.push_back(v ? static_cast<int>(v->size()) : 0);
  }
  PGresult* r = PQexecPrepared(conn_, name,
                               static_cast<int>(values.size()), texts.data(),
                               lengths.data(), nullptr, 0);
  ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  // The caller owns the returned result and hands it to a result object. On failure it is cleared
  // here, after the message has been read, and null is returned.
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  why = failure("a statement failed");
  PQclear(r);
  return nullptr;
}

bool postgres_archive::open(std::string& why) {
  // Cleared first so that an open() that fails leaves the store refusing calls, even if an earlier
  // one had succeeded. Migrations run only here; a reconnect in again_if_broken() does not repeat
  // them.
  opened_ = false;
  version_ = 0;
  if (!connect(why) || !migrate(why)) {
    open_error_ = why;
    close();
    return false;
  }
  opened_ = true;
  open_error_.clear();
  return true;
}

bool postgres_archive::migrate(std::string& why) {
  const std::string current =
      "SELECT coalesce(max(version), 0) FROM archive_migrations";
  long long at = 0;
  for (const archive_migration& step : archive_migrations()) {
    // The lock comes before the table is created and the version read. With two shards starting on
    // an empty database, the second waits here until the first commits, then reads version 1 and
    // skips step 1. The lock ends with the transaction, by COMMIT or ROLLBACK.
    bool done = exec("BEGIN", why) && exec(migration_lock, why) &&
                exec("CREATE TABLE IF NOT EXISTS archive_migrations ("
                     " version INTEGER PRIMARY KEY,"
                     " applied_ms BIGINT NOT NULL)",
                     why);
    if (done) {
      result r(run(current, {}, why));
      done = r.ok();
      // coalesce makes the query return one row even when no step was applied, so a new database
      // reads as 0.
      if (done) at = integer_of(r.get(), 0, 0);
    }
    if (done && at < step.version) {
      std::string version = std::to_string(step.version);
      std::string now = std::to_string(wall_clock_ms());
      // The step and its version row share one transaction: if either fails, both are undone and
      // the next open() starts the step again.
      done = exec(step.postgres, why) &&
             result(run("INSERT INTO archive_migrations (version, applied_ms)"
                        " VALUES ($1, $2)",
                        {&version, &now}, why))
                 .ok();
      if (done) at = step.version;
    }
    if (!done) {
      // The rollback's own error goes to a separate string so that why keeps the failure that
      // caused it. On a broken connection there is nothing to send; the server drops the
      // transaction itself.
      std::string ignored;
      if (connected()) exec("ROLLBACK", ignored);
      return false;
    }
    if (!exec("COMMIT", why)) return false;
  }
  // Read again because the database may be ahead of the steps known here. If the latest known is 1
  // and the table says 2, opening is refused rather than working on an unknown schema.
  result r(run(current, {}, why));
  if (!r.ok()) return false;
  version_ = static_cast<int>(integer_of(r.get(), 0, 0));
  if (version_ > archive_schema_latest()) {
    why = "the archive's PostgreSQL database is at schema version " +
          std::to_string(version_) + ", newer than this server's " +
          std::to_string(archive_schema_latest());
    return false;
  }
  return true;
}

bool postgres_archive::again_if_broken(
    const std::function<bool(std::string&)>& op, std::string& why) {
  if (not_open(why)) return false;
  // conn_ is null when an earlier reconnect failed; op is then skipped and a connection is tried
  // first. Otherwise op runs at once, since a break shows only when a statement fails.
  if (conn_ && op(why)) return true;
  // Still connected means the statement or its input was refused, for example a number insert()
  // rejects, and repeating it would fail the same way.
  if (connected()) return false;
  // The connection broke (the server restarted, say): once more on a new
  // one; every statement here is safe to repeat.
  std::string again;
  if (!connect(again)) {
    why = why.empty() ? again : why + "; " + again;
    return false;
  }
  // The first attempt's message is dropped so that a successful second one leaves no error behind.
  // Since op can run twice, it must reset whatever output it partly filled.
  why.clear();
  return op(why);
}

bool postgres_archive::insert(const archived_game& g, std::string& why) {
  // Refuses "" and anything like "12a" before a statement is sent. In put_batch() one such number
  // undoes the whole batch.
  if (g.number.empty() ||
      g.number.find_first_not_of("0123456789") != std::string::npos) {
    why = "a game's number must be decimal digits, not \"" + g.number + "\"";
    return false;
  }
  // The game, its journal and its players' rows in one statement: the
  // journal and the rows only when the game is new.
  static const std::string sql =
      std::string("WITH kept AS (INSERT INTO archive_games (") +
      archive_export_columns +
      ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13,"
      " $14, $15, $16, $17, $18) ON CONFLICT DO NOTHING RETURNING number),"
      " journal AS (INSERT INTO archive_journals (number, journal)"
      " SELECT number, $19 FROM kept)"
      " INSERT INTO archive_players"
      " (name_key, ended_ms, number, seat, result, control)"
      " SELECT seats.name_key, $15, kept.number, seats.seat, $7, $13"
      " FROM kept, (VALUES ($20::text, $21::smallint),"
      " ($22::text, $23::smallint)) AS seats (name_key, seat)"
      " WHERE seats.name_key IS NOT NULL ON CONFLICT DO NOTHING";
  std::string white_computer = g.white_computer ? "1" : "0";
  std::string black_computer = g.black_computer ? "1" : "0";
  std::string level = std::to_string(g.level);
  std::string white_ms = std::to_string(g.white_ms);
  std::string black_ms = std::to_string(g.black_ms);
  std::string increment_ms = std::to_string(g.increment_ms);
  std::string started_ms = std::to_string(g.started_ms);
  std::string ended_ms = std::to_string(g.ended_ms);
  std::string plies = std::to_string(g.plies);
  // There is at least one seat. White "Ann" and black "Bob" give (ann, 0) and (bob, 1); "Ann"
  // against "ann" gives only (ann, 2), and the second pair goes as nulls, which the statement's
  // WHERE drops.
  std::vector<archive_seat_row> seats = archive_seat_rows(g);
  std::string first_seat = std::to_string(seats[0].seat);
  std::string second_seat =
      seats.size() > 1 ? std::to_string(seats[1].seat) : std::string();
  // The order must match $1 to $23: the first 18 follow archive_export_columns, $19 is the
  // journal, $20 to $23 the two seats. $7, $13 and $15 are used again for the players' rows, so
  // moving a column means renumbering those too.
  std::vector<const std::string*> values = {
      &g.number,     &g.white,      &g.black,      &white_computer,
      &black_computer, &level,      &g.result,     &g.reason,
      &g.origin,     &white_ms,     &black_ms,     &increment_ms,
      &g.control,    &started_ms,   &ended_ms,     &plies,
      &g.start_board, &g.pgn,       &g.journal,    &seats[0].name_key,
      &first_seat,
      seats.size() > 1 ? &seats[1].name_key : nullptr,
      seats.size() > 1 ? &second_seat : nullptr};
  // A number already stored also returns true: kept is then empty, so neither the journal nor the
  // players' rows are written, and the stored game stays as it was. That makes repeating a put
  // harmless.
  return result(run(sql, values, why)).ok();
}

bool postgres_archive::put(const archived_game& g, std::string& why) {
  return again_if_broken(
      [this, &g](std::string& w) { return insert(g, w); }, why);
}

bool postgres_archive::put_batch(const std::vector<archived_game>& games,
                                 std::string& why) {
  return again_if_broken(
      [this, &games](std::string& w) {
        // All or nothing: after a break the second attempt starts again from BEGIN with every
        // game. If the first COMMIT took effect but its answer was lost, the repeated inserts find
        // their numbers present and change nothing.
        if (!exec("BEGIN", w)) return false;
        for (const archived_game& g : games)
          if (!insert(g, w)) {
            std::string ignored;
            if (connected()) exec("ROLLBACK", ignored);
            return false;
          }
        return exec("COMMIT", w);
      },
      why);
}

int postgres_archive::find(const std::string& number, archived_game& out,
                           std::string& why) {
  // Stays -1 unless a query succeeds, so the caller can tell a failure (-1) from a game that is
  // not there (0) and one that was read (1). out is written only for 1.
  int found = -1;
  again_if_broken(
      [&](std::string& w) {
        result r(run(std::string("SELECT ") + archive_all_columns +
                         " FROM archive_games WHERE number = $1",
                     {&number}, w));
        if (!r.ok()) return false;
        found = PQntuples(r.get()) > 0 ? 1 : 0;
        if (found) read_row(r.get(), 0, out);
        return true;
      },
      why);
  return found;
}

bool postgres_archive::index_rows(const std::string& name_key,
                                  long long before_ms,
                                  const std::string& before_number,
                                  long long since_ms, int n,
                                  std::vector<archive_index_row>& out,
                                  std::string& why) {
  std::string before = std::to_string(before_ms);
  std::string since = std::to_string(since_ms);
  std::string limit = std::to_string(n);
  bool player = !name_key.empty();
  // The first four parameters are shared by both queries; the player's key goes last as $5 so that
  // their numbering stays the same.
  std::vector<const std::string*> values = {&before, &before_number, &since,
                                            &limit};
  if (player) values.push_back(&name_key);
  return again_if_broken(
      [&](std::string& w) {
        // The pair is compared as a whole, the time first. Before (5000, "12") come (5000, "11")
        // and (4000, "99"), but not (5000, "12") itself, nor (5000, "9"), since numbers compare
        // bytewise. list() takes fewer than n rows to mean the index has ended, so a short answer
        // must mean just that.
        result r(run(player ? "SELECT number, ended_ms, result, control"
                              " FROM archive_players WHERE name_key = $5"
                              " AND (ended_ms, number) < ($1, $2)"
                              " AND ended_ms >= $3"
                              " ORDER BY ended_ms DESC, number DESC LIMIT $4"
                            : "SELECT number, ended_ms, result, control"
                              " FROM archive_games"
                              " WHERE (ended_ms, number) < ($1, $2)"
                              " AND ended_ms >= $3"
                              " ORDER BY ended_ms DESC, number DESC LIMIT $4",
                     values, w));
        if (!r.ok()) return false;
        out.clear();
        for (int i = 0; i < PQntuples(r.get()); i++) {
          archive_index_row row;
          row.number = text_of(r.get(), i, 0);
          row.ended_ms = integer_of(r.get(), i, 1);
          row.result = text_of(r.get(), i, 2);
          row.control = text_of(r.get(), i, 3);
          out.push_back(std::move(row));
        }
        return true;
      },
      why);
}

bool postgres_archive::listed_games(const std::vector<std::string>& numbers,
                                    std::vector<archived_game>& out,
                                    std::string& why) {
  // The numbers as one array value: one round trip for the page.
  std::string array = "{";
  // Builds an array literal such as {"12","7"}. Quoting each element keeps commas and braces
  // inside it literal, and quotes and backslashes are escaped. No numbers give {}, which matches
  // nothing.
  for (const std::string& number : numbers) {
    if (array.size() > 1) array += ',';
    array += '"';
    for (char c : number) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
    array += '"';
  }
  array += '}';
  return again_if_broken(
      [&](std::string& w) {
        result r(run(std::string("SELECT ") + archive_list_columns +
                         " FROM archive_games WHERE number = ANY ($1::text[])",
                     {&array}, w));
        if (!r.ok()) return false;
        // ANY returns rows in no promised order, so they are looked up by number and handed out in
        // the order asked for, which keeps the page newest first.
        std::unordered_map<std::string, int> row_of;
        for (int i = 0; i < PQntuples(r.get()); i++)
          row_of[text_of(r.get(), i, 0)] = i;
        for (const std::string& number : numbers) {
          auto at = row_of.find(number);
          if (at == row_of.end()) continue;
          out.emplace_back();
          read_row(r.get(), at->second, out.back());
        }
        return true;
      },
      why);
}

bool postgres_archive::export_batch(
    const archive_filter& filter, int limit,
    const std::function<void(const archived_game&)>& each, std::string& why) {
  // Nothing is asked for, so no query is sent, but a store that is not open still reports failure.
  if (limit <= 0) return !not_open(why);
  long long before_ms;
  std::string before_number;
  archive_start_place(filter, before_ms, before_number);
  std::string before = std::to_string(before_ms);
  std::string since = std::to_string(filter.since_ms);
  std::string count = std::to_string(limit);
  std::string key = archive_name_key(filter.player);
  bool player = !key.empty();
  // A player's export walks that player's index range and joins the games only for their columns.
  // The filters use the copies in archive_players, and an empty $4 or $5 turns its filter off. The
  // text depends only on whether a player is given, so at most two statements are prepared for it.
  std::string sql =
      player ? "SELECT " + archive_columns_of("g", archive_export_columns) +
                   " FROM archive_players p JOIN archive_games g"
                   " ON g.number = p.number WHERE p.name_key = $7"
                   " AND (p.ended_ms, p.number) < ($1, $2)"
                   " AND p.ended_ms >= $3"
                   " AND ($4 = '' OR p.result = $4)"
                   " AND ($5 = '' OR p.control = $5)"
                   " ORDER BY p.ended_ms DESC, p.number DESC LIMIT $6"
             : std::string("SELECT ") + archive_export_columns +
                   " FROM archive_games"
                   " WHERE (ended_ms, number) < ($1, $2) AND ended_ms >= $3"
                   " AND ($4 = '' OR result = $4)"
                   " AND ($5 = '' OR control = $5)"
                   " ORDER BY ended_ms DESC, number DESC LIMIT $6";
  std::vector<const std::string*> values = {
      &before, &before_number, &since, &filter.result, &filter.control, &count};
  if (player) values.push_back(&key);
  // Not tried again once games were given: the caller would see them
  // twice. A broken connection is only mended for the next call.
  bool given = false;
  return again_if_broken(
      [&](std::string& w) {
        if (given) return false;
        const char* name = prepared(sql, w);
        if (!name) return false;
        std::vector<const char*> texts;
        for (const std::string* v : values) texts.push_back(v->c_str());
        if (!PQsendQueryPrepared(conn_, name,
                                 static_cast<int>(texts.size()), texts.data(),
                                 nullptr, nullptr, 0)) {
          w = failure("cannot read the export");
          return false;
        }
        // One row at a time: a batch is never held whole.
        PQsetSingleRowMode(conn_);
        bool ok = true;
        archived_game g;
        // Reads on until null even after an error, because libpq accepts no new command before the
        // results are used up; hence continue rather than break. Rows arrive as
        // PGRES_SINGLE_TUPLE, and an empty PGRES_TUPLES_OK marks a normal end.
        while (PGresult* r = PQgetResult(conn_)) {
          result held(r);
          ExecStatusType status = PQresultStatus(r);
          if (status == PGRES_SINGLE_TUPLE) {
            if (!ok) continue;
            read_row(r, 0, g);
            // Set before the callback, so that a break after even one game stops a second attempt.
            given = true;
            // g is reused for the next row, so each must copy what it wants to keep. It must not
            // call this store either, as the connection is still in the middle of a result.
            each(g);
          } else if (status != PGRES_TUPLES_OK && ok) {
            w = failure("cannot read the export");
            ok = false;
          }
        }
        return ok;
      },
      why);
}

bool postgres_archive::count(long long& games, std::string& why) {
  return again_if_broken(
      [&](std::string& w) {
        // PostgreSQL keeps no ready total, so this reads through the table or an index and takes
        // longer as the archive grows. games is left alone on failure.
        result r(run("SELECT count(*) FROM archive_games", {}, w));
        if (!r.ok()) return false;
        games = integer_of(r.get(), 0, 0);
        return true;
      },
      why);
}
