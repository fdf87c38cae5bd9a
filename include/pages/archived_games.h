// Finished games served again from the archive (archive_store.h) once the
// site has let them go: a request that names a number the site does not
// serve is held (web_node::ready_for) while the number is looked up on the
// archive's reads lane, and then answered by the game rebuilt from its
// journal, shown through the same classic nodes and live screen as a game
// being played, read-only. Every change is refused.
//
// Rebuilt games are kept, the most recently asked for first, up to
// cache_size; a number the archive does not know is remembered for
// unknown_ms, one the archive could not be asked about for failure_ms.
// A look-up that takes longer than lookup_wait_ms is answered 503, as is
// one whose database is out of reach, and one for a game let go whose
// journal still waits in the games folder's finished/ for its record to be
// committed: a number that may exist is never answered "not found". Archived games are not the registry's: they are
// neither listed in the lobby nor counted as live.
#ifndef ANTICHESS_ARCHIVED_GAMES_H
#define ANTICHESS_ARCHIVED_GAMES_H

#include <string>

#include "archive_worker.h"
#include "event_loop.h"
#include "gc_object.h"
#include "str.h"
#include "template/bhash"

class game;
class http_response;
class request;
class top_node;
class web_node;

// The words of the refusals and of the archive out of reach.
extern const char* const archive_unreachable_text;
extern const char* const archived_unchanging_text;
extern const char* const archive_arriving_text;

class archived_games : public gc_object, public loop_client {
 public:
  static constexpr int cache_size = 200;
  static constexpr long long lookup_wait_ms = 5000;
  static constexpr long long unknown_ms = 10000;
  static constexpr long long failure_ms = 2000;
  // Look-ups under way at most, and numbers remembered at most (answers
  // not yet forgotten); a request beyond them is answered 503 at once, so
  // that a flood of made-up numbers queues no more work and holds no more
  // memory.
  static constexpr int most_lookups = 256;
  static constexpr int most_known = 16 * most_lookups;
  // A Retry-After for the 503 answers, in seconds.
  static constexpr int retry_after_s = 5;

  archived_games(top_node* site, archive_worker* worker);
  archived_games(const archived_games&) = delete;
  archived_games& operator=(const archived_games&) = delete;

  // What the archive has said of a number so far (the answers for broken,
  // unreachable, arriving and pending are not_now's).
  enum class outcome {
    found,        // rebuilt and kept
    none,         // the archive has no such game
    broken,       // it has, but its journal does not rebuild it
    unreachable,  // the archive could not be asked
    arriving,     // not there yet, but its journal waits to be written
    pending       // the look-up is under way (or, past its time, late)
  };

  // False while the look-up of number runs (within lookup_wait_ms); a
  // number with nothing known of it starts one here.
  bool ready_for(const std::string& number);
  // What is known of number now, starting a look-up when nothing is (a
  // caller that did not ask ready_for first, or whose answer was forgotten
  // meanwhile): g and node are set when found.
  outcome look(const std::string& number, game*& g, web_node*& node);

  // The answer to NUMBER/uri (uri: the rest below the number) for a number
  // the site does not serve: the archived game's node, or "Component not
  // found", or why the game cannot be shown now.
  http_response* serve(const std::string& number, string uri, request* req);
  // The answers for a number that cannot be shown now (outcome broken,
  // unreachable or pending), as HTML or as the JSON interface's error.
  static http_response* not_now(outcome why, bool json);

  archive_worker* worker() const { return worker_; }
  // Games kept rebuilt now, and rebuilt so far (a game asked for again
  // while kept is not rebuilt again).
  int kept() const { return kept_; }
  long rebuilt() const { return rebuilt_; }
  // Look-ups started so far.
  long lookups() const { return lookups_; }

  // The timer of the look-ups' deadlines.
  void readable(int fd) override;
  void timed_out(int fd) override;

  // The look-up of one number, and what its reply brings (archived_games.cc).
  struct lookup;
  struct found_record;
  // A reply's end: l's number is found (or not, or the archive failed).
  void settle(lookup* l, found_record& result);

 private:
  struct kept_game;
  void start(const std::string& number, lookup* l);
  game* rebuild(const std::string& number, const std::string& journal);
  // Whether the journal of a game let go waits in the games folder's
  // finished/ for the archive (looked at before the archive is asked, so
  // that a record committed meanwhile is found, not missed).
  bool journal_waits(const std::string& number) const;
  void keep(kept_game* k);
  void use(kept_game* k);  // k becomes the most recently used
  void unlink(kept_game* k);
  // Times the look-ups out whose deadline passed; arms the timer for the
  // next one.
  void expire(long long now);
  void arm(long long deadline);
  // Whether a new look-up must wait (too many under way or remembered).
  bool busy(long long now);
  // Forgets the answers whose time is over.
  void prune(long long now);

  top_node* site_;
  archive_worker* worker_;
  map<string, kept_game*>* games_;
  kept_game* newest_ = nullptr;
  kept_game* oldest_ = nullptr;
  int kept_ = 0;
  long rebuilt_ = 0;
  long lookups_ = 0;
  map<string, lookup*>* known_;
  int running_ = 0;  // look-ups whose reply has not come
  long long next_prune_ms_ = 0;
  int timer_ = -1;   // eventfd watched for its deadline only
  long long timer_at_ = 0;  // 0: not watched
};

#endif
