// The finished games in the archive, as the site lists them: /games, a
// page of 50 at a time, newest first, filtered by player, result, time
// control and dates (a player's own page is /games?player=NAME), and
// /games.pgn, every game that matches in the portable game notation,
// streamed a batch at a time while the archive reads it. Both read on the
// archive's reads lane: their answers wait for it (http_response::waiting)
// without holding the loop, and say 503 when it cannot be reached.
#ifndef ANTICHESS_GAME_LIST_H
#define ANTICHESS_GAME_LIST_H

#include <string>

#include "archived_game.h"
#include "http_response.h"
#include "str.h"

class archive_worker;
class request;
class top_node;

// Games on a page of the list.
const int games_page_size = 50;

// A query of the list or the export, read and checked: every value is one
// the list's form gives, else why not (a sentence to show).
struct games_query {
  archive_filter filter;
  // The values as given, to fill the form and the links again.
  std::string player, result, control, since, until;
  bool paged = false;  // a "before" place was given
};
bool read_games_query(const string& query, games_query& out,
                      std::string& why);

// Milliseconds since 1970 of midnight (UTC) starting the day text names
// ("2026-12-18"); false for any other text or a day that does not exist.
bool day_start_ms(const std::string& text, long long& ms);

// The name of the export's file: antichess-games.pgn, with a player's
// name (its letters, digits, '-' and '_' only) when filtered by one.
std::string export_file_name(const std::string& player);

// GET /games and /games.pgn.
http_response* games_page(top_node& site, string query, request* req);
http_response* games_export(top_node& site, string query, request* req);

// The export's answer: held until its first batch is read (503 when none
// comes in time, or the archive cannot be reached), then written a batch
// at a time, the next one read while the last goes out and asked for only
// once it has: at most one batch is held ahead, whatever the number of
// games. A client that goes away stops it.
class archive_export : public http_response {
 public:
  static constexpr int batch_size = 200;
  // Milliseconds a later batch is waited for before the export is cut
  // short.
  static constexpr long long batch_wait_ms = 30000;

  archive_export(archive_worker* worker, const archive_filter& filter,
                 const std::string& file_name);

  bool waiting() override;
  long long wait_deadline_ms() override { return deadline_ms_; }
  const void* subject() override { return this; }
  int code() override;
  string content_type() override;
  void headers(byte_buffer& out) override;
  void body(byte_buffer& out) override;
  bool in_parts() override { return first_; }
  part next_part(byte_buffer& out) override;
  void abandoned() override;

  // Batches read so far (each given its games), and whether the client
  // went away.
  int batches_read() const { return batches_; }
  bool was_abandoned() const { return abandoned_; }

  // A batch's end, on the loop (game_list.cc).
  struct batch;
  void arrived(batch& b);

 private:
  void ask();

  // The filter, the next batch's place and the file's name in collector
  // memory (an answer's destructor never runs); each batch's job gets
  // them as plain values.
  archive_filter filter() const;
  archive_worker* worker_;
  string player_, result_, control_, before_number_, file_name_;
  long long since_ms_, until_ms_, before_ms_;
  long long deadline_ms_;
  bool in_flight_ = false;
  bool first_ = false;   // the first batch came: the answer is 200
  bool failed_ = false;  // a batch could not be read
  bool abandoned_ = false;
  bool ready_ = false;   // text_ holds a batch not written yet
  bool more_ = false;    // the last batch read was full: more may follow
  string text_;          // collector memory
  int batches_ = 0;
};

#endif
