// The archive of finished games as the server keeps it: the registry's
// keeper (game_keeper.h). Each game that finishes is made into its record
// (game_record.h) while it is still served, and written on the archive's
// writes lane (archive_worker.h); a game let go has its journal in the
// games folder's finished/ until its record is committed, and the journal
// is deleted then, never before. At the start, the journals left in
// finished/ (by a stop or a kill before their commit, or kept there by an
// older server) are replayed into records and written the same way, a
// batch at a time, so that a large backlog does not hold up the start.
//
// Nothing waits on the database: the records waiting are held here, on
// the loop's side, until their commit; a write that fails is tried again
// after a pause that grows from first_pause_ms, doubling, to
// longest_pause_ms, and a game written twice is one row (the store's put
// is idempotent). Should the server stop meanwhile, every game not
// committed is still in a journal, in games/ or in finished/, and is
// written after the next start.
#ifndef ANTICHESS_GAME_ARCHIVE_H
#define ANTICHESS_GAME_ARCHIVE_H

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive_worker.h"
#include "archived_game.h"
#include "event_loop.h"
#include "game_keeper.h"
#include "gc_object.h"

class journal_shelf;

class game_archive : public gc_object, public game_keeper, public loop_client {
 public:
  // worker: the database threads; shelf: the games folder; site: the
  // site's address (ending in '/'), under which a game rebuilt from a
  // finished journal is named in its record. With a loop, the archive
  // wakes itself for its retries and its import's batches; without one
  // (tests), tick does.
  game_archive(archive_worker* worker, journal_shelf* shelf,
               const std::string& site, event_loop* loop);
  game_archive(const game_archive&) = delete;
  game_archive& operator=(const game_archive&) = delete;

  // game_keeper: a game finished (its record is made and written), a
  // game let go (its journal is deleted once its record is committed).
  void finished(const std::string& number, game* g,
                const std::string& journal) override;
  void let_go(const std::string& number, game* g,
              const std::string& journal) override;

  // Lists the journals in the games folder's finished/ now, to be written
  // in batches (import_batch journals a turn of the loop, while fewer than
  // most_held records are held), each deleted after its commit. A journal that
  // cannot be read is moved to damaged/. Answers how many were found.
  long import_finished();

  // Sends what is due (the records waiting, once the pause after a failure
  // is over; the import's next batch). now_ms: the monotonic clock. With
  // nothing to write, the database is looked at once (it is reached and
  // opened), and again after each pause while it is out of reach, so that
  // the status tells an outage before a game waits for it.
  void tick(long long now_ms);
  // The server stops: nothing more is sent. The writes on the lane end
  // (their games' journals deleted as they commit); what waits stays in
  // its journal for the next start.
  void stop() { stopping_ = true; }

  struct status {
    long waiting = 0;              // games not yet committed (and to import)
    long long oldest_wait_ms = 0;  // how long the oldest of them has waited
    bool reachable = true;         // the last write reached the database
    std::string last_error;        // why the last write failed (empty: none)
    long long written = 0;         // games committed since the start
    long long failures = 0;        // writes that failed since the start
    long long imported = 0;        // journals of finished/ committed
    long long pause_ms = 0;        // the pause after the last failure, or 0
    long held = 0;                 // records held in memory, not committed
  };
  status report(long long now_ms) const;
  // Behind: the oldest game waiting has waited longer than this.
  static const long long behind_ms = 60000;
  // The words /healthz adds about the archive: empty while it keeps up,
  // else what is wrong (behind, out of reach, why).
  std::string trouble(long long now_ms) const;

  static const long long first_pause_ms = 1000;
  static const long long longest_pause_ms = 300000;
  // Games a write commits at most (one transaction).
  static const int batch_size = 64;
  // Journals of finished/ replayed a turn, and records held at most: past
  // that, a game let go waits as its journal in finished/, read again when
  // there is room (as the import does), and a game finished while served
  // is made into its record when it is let go.
  static const int import_batch = 64;
  static const long most_held = 1024;
  void hold_at_most(long records) { most_held_ = records; }

  void readable(int fd) override;
  void timed_out(int fd) override;

 private:
  struct waiting_game {
    std::shared_ptr<const archived_game> record;  // null once committed
    std::string journal;  // to delete once committed (the game is let go)
    bool let_go = false;
    bool committed = false;
    bool sending = false;
    bool imported = false;
    long long since_ms = 0;  // monotonic: when it began to wait
  };
  struct outcome;
  class reply;
  friend class reply;

  // Reads a journal's text; false (said on the error output) when it
  // cannot be read.
  static bool read_text(const std::string& path, std::string& text);
  void hold(const std::string& number, archived_game record,
            const std::string& journal, bool let_go, bool imported);
  void import_some();
  void send_some(long long now_ms);
  void written(const std::vector<std::string>& numbers, bool ok,
               const std::string& why);
  void forget_journal(const std::string& path);
  // The loop's turn for it: imports and sends until nothing is due, then
  // sets its wake-up.
  void pump(long long now_ms);
  void wake_at(long long when_ms);

  archive_worker* worker_;
  journal_shelf* shelf_;
  std::string site_;
  event_loop* loop_;
  int timer_ = -1;          // never readable: the loop's deadline wakes us
  long long armed_ms_ = 0;  // the wake-up set, or 0
  // The games by number: waiting, or committed and still served (whose
  // journal is deleted the moment they are let go).
  std::map<std::string, waiting_game> games_;
  std::deque<std::string> order_;  // the waiting ones, oldest first
  long waiting_ = 0;               // records held and not committed
  long most_held_ = most_held;
  bool in_flight_ = false;
  long long pause_ms_ = 0;       // after the last failure, else 0
  long long retry_ms_ = 0;       // monotonic: no write before this
  int next_batch_ = batch_size;  // one game a try after a failure
  bool pumping_ = false, again_ = false;
  bool probed_ = false;  // the database was looked at once
  bool stopping_ = false;
  // The import: journals of finished/ not yet read, and since when.
  std::vector<std::string> to_import_;
  size_t imported_next_ = 0;
  long long import_since_ms_ = 0;
  bool last_ok_ = true;
  std::string last_error_;
  long long written_ = 0, failures_ = 0, imported_ = 0;
};

#endif
