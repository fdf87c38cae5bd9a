// A game's journal: an append-only text file in the games folder that holds
// what created the game and then one line for each event that changed it,
// so that the game can be rebuilt after the server stops. The writer and
// the reader of the format live here side by side.
//
// The format. The first line is the version line, "antichess-journal 1".
// Then one record a line, its fields separated by single spaces:
//
//   KEYWORD WALL_MS CLOCK0_US CLOCK1_US FIELD...
//
// WALL_MS is the wall-clock time of the record in milliseconds since 1970;
// CLOCK0_US and CLOCK1_US are white's and black's time left in microseconds
// after the event. A field is text in which every byte below 0x21, '%' and
// 0x7f are written %XX (two upper-case hexadecimal digits), so that no name
// or message can break a line or a field; an empty field is "%". The
// records:
//
//   create NUMBER CREATOR BOARD KIND0 NAME0 SEATED0 KIND1 NAME1 SEATED1 GO
//       the game NUMBER; CREATOR "w" or "b", the side of the player who
//       started it; BOARD the starting board file; KINDs "human" or
//       "computer"; SEATED 1 when a person holds the seat, 0 when it is
//       free; GO 1 when the computer moves as soon as its turn comes
//   referee               the game is played by a referee program
//   key SEAT HASH         the seat's key is the one whose SHA-256 digest is
//                         HASH (hexadecimal), or "-": the seat has no key
//   move SEAT MOVE        SEAT moved, MOVE as "e2-e4"
//   think SEAT            the computer in SEAT began to choose a move
//   forfeit SEAT          SEAT lost (gave up, or ran out of time)
//   decided SEAT          SEAT won: a refused move found the game decided
//   name SEAT NAME        SEAT's name changed
//   time SEAT             SEAT's clock was set (the clocks show the time)
//   attach SEAT NAME      a person named NAME took the free SEAT
//   detach SEAT           the person in SEAT left it
//   setting SEAT GO       the computer in SEAT now moves by itself (GO 1)
//                         or on request only (0)
//   level SEAT LEVEL      the computer in SEAT plays at LEVEL (when not 1)
//   message TEXT          TEXT joined the game's message log
//   live INCREMENT        the game was made from the live lobby, with
//                         INCREMENT milliseconds added a move
//   abort SEAT            SEAT called the game off
//   versions CEILING      the game may show versions up to CEILING before
//                         the next such record; rebuilt, it starts above
//                         the last one (a journal without one, written
//                         before these records were, starts above the
//                         wall-clock milliseconds of the restart)
//   rematch NUMBER SEAT0 SEAT1
//                         the rematch is game NUMBER, in which white's
//                         person here holds seat SEAT0 and black's SEAT1
//   claimed SEAT          SEAT's key of the rematch was given to its
//                         browser, or lapsed when SEAT was left: it is
//                         never given (again)
//
// Journals written before a keyword existed read as they always did; a
// keyword the reader does not know is a bad record (journal_reading::
// broken), so a server older than a journal's records keeps it only up to
// the first of them.
//
// A record is written with one write() as its event happens, so that a
// killed process leaves every record whole but perhaps the last. A record
// that cannot be written whole is cut off again (the file goes back to its
// length before it), and one that cannot be synced takes the records after
// the last synced one with it: the file then holds only what was kept, and
// the game is rebuilt from it (journal_shelf::take_failed).
#ifndef ANTICHESS_GAME_JOURNAL_H
#define ANTICHESS_GAME_JOURNAL_H

#include <string>
#include <vector>

#include "event_loop.h"
#include "gc_object.h"
#include "str.h"
#include "template/array"

class game;
class game_journal;
class sync_crew;

// The version line that starts every journal.
extern const char* const journal_version_line;
// What a change that could not be kept is answered with (503).
extern const char* const journal_not_kept_text;

// The games folder: where the live games' journals are, with its folders
// finished/ (retired games) and damaged/ (journals that could not be read).
// It brings the journals written since the last answers to the disk in one
// round (one fdatasync per journal) before the answers are written.
class journal_shelf : public gc_object, public answer_barrier {
 public:
  // folder: the games folder, made when missing. keep_finished: retired
  // journals go to finished/; otherwise they are deleted.
  journal_shelf(const std::string& folder, bool keep_finished);
  journal_shelf(const journal_shelf&) = delete;
  journal_shelf& operator=(const journal_shelf&) = delete;

  const std::string& folder() const { return folder_; }
  std::string path_of(const std::string& number) const;
  bool keep_finished() const { return keep_finished_; }

  // A round: brings every journal written to since the last round began
  // to the disk (fdatasync each, the folder too when a journal was made);
  // the files stay open. The syncs run on helper threads, side by side
  // (one thread a journal, up to 16), so that a round costs about one
  // sync of the disk whatever the number of journals, and the loop serves
  // on meanwhile. start_round answers the descriptor that is readable when
  // they are done, or -1 when there was nothing to sync.
  int start_round() override;
  void finish_round() override;
  // A whole round, waited for here.
  void sync();
  // With a loop the journals wait for its barrier; without one each record
  // is handed to the system at once (nothing is synced unless sync is
  // called). Either way a journal's file is open from its game's creation
  // (or rebuilding) until the game is let go.
  void sync_with(event_loop* loop);
  bool grouped() const { return grouped_; }

  // Moves the journal file named file (in the folder) to damaged/, saying
  // why on the error output in one line.
  void set_aside(const std::string& file, const std::string& why);
  // Keeps the journal named file up to its first `keep` bytes: the rest
  // is copied to damaged/FILE.rest and the file cut there, with one line
  // on the error output saying why.
  void cut_back(const std::string& file, long long keep,
                const std::string& why);

  // After its round, the reason why the changes made by request (a number
  // from event_loop::serving) were not kept, or null: its answer is then
  // a refusal. Each refused request is answered so once.
  const char* refused(long request) override;
  // The games whose journal failed to keep a change since the last call:
  // each is to be rebuilt from its file (which holds what was kept) and no
  // longer served itself.
  array<game*> take_failed();
  bool has_failed() const { return failed_.length() > 0; }

  // Journals written to since the last sync (for the journals).
  void written(game_journal* j, bool made);
  // A journal could not keep a change: its game is to be rebuilt, and the
  // answers of requests (event_loop::serving numbers) are refused.
  void failed(game_journal* j, const array<long>& requests);
  // Number of fdatasync calls made so far (for measurements and tests).
  long syncs() const { return syncs_; }
  // Rounds finished so far, the microseconds they took in all (from their
  // start to their end), and the journals that failed to keep a change.
  long rounds() const { return rounds_; }
  long long round_us() const { return round_us_; }
  long failures() const { return failures_; }

 private:
  std::string folder_;
  bool keep_finished_;
  bool grouped_;
  bool folder_dirty_;
  long syncs_;
  long rounds_ = 0;
  long long round_us_ = 0;
  long long round_started_us_ = 0;
  long failures_ = 0;
  array<game_journal*> dirty_;
  sync_crew* crew_;
  bool round_running_;
  // The running round's journals, and the descriptor of the folder when it
  // is in the round (the last of round_fds_), with the journals made since
  // the round before.
  array<game_journal*> round_journals_;
  array<game_journal*> made_;
  array<game_journal*> round_made_;
  int round_folder_fd_;
  std::vector<int> round_fds_;  // the running round's descriptors
  int round_signal_;
  array<long> refused_;  // requests whose answers are refusals
  array<game*> failed_;  // games to be rebuilt
};

class game_journal : public gc_object {
 public:
  // Makes the journal of game g, numbered number, on shelf: its version
  // line and creation record. When the file cannot be made the journal has
  // failed at once (and says so on the error output): nothing of the game
  // is kept, and the game is not to be served.
  static game_journal* create(journal_shelf* shelf, const std::string& number,
                              game* g);
  // The journal of a game rebuilt from its existing file.
  static game_journal* reopen(journal_shelf* shelf, const std::string& number,
                              game* g);
  game_journal(const game_journal&) = delete;
  game_journal& operator=(const game_journal&) = delete;

  // Appends a record: keyword, the time and the game's clocks, then fields.
  // False when it was not kept (nor anything after a failure): the file
  // is left as it was, and the journal has failed.
  bool record(const char* keyword, const array<string>& fields);
  bool record(const char* keyword) { return record(keyword, array<string>()); }
  bool record(const char* keyword, const string& a) {
    array<string> f;
    f.append(a);
    return record(keyword, f);
  }
  bool record(const char* keyword, const string& a, const string& b) {
    array<string> f;
    f.append(a);
    f.append(b);
    return record(keyword, f);
  }

  // fdatasync, the file staying open.
  void sync();
  // For the shelf's round: the open file and its length now, or -1; and
  // what the round came to (errno, 0 when synced).
  int round_file();
  void round_done(int error);
  game* subject() const { return game_; }
  // The game is let go: its file goes to finished/ or is deleted, and
  // nothing more is written.
  void retire();
  // The game is no longer served (it failed and is rebuilt from the file
  // under a new journal): the file is closed and nothing more is written.
  void discard();

  // For tests: the next `writes` records (or journals made) and the next
  // `syncs` syncs of a journal fail with error, as a full or failing disk
  // would make them; the failing writes begin after `after` whole ones.
  static void fail_for_tests(int writes, int syncs, int error, int after = 0);
  std::string number() const {
    return std::string(number_.get_chars(),
                       static_cast<size_t>(number_.length()));
  }

 private:
  game_journal(journal_shelf* shelf, const std::string& number, game* g);
  bool append(const std::string& line, bool make);
  bool open_file(bool make);
  void close_file();
  // A change was not kept: the file goes back to `length` bytes. With
  // this_request, only the request being served is refused (its records
  // are all cut back); else every request whose records were not synced.
  void fail(long long length, const std::string& why, bool this_request);

  journal_shelf* shelf_;
  // Collector objects are never destroyed: their texts are the
  // collector's strings, not the standard library's.
  string number_;
  game* game_;
  int fd_;
  bool retired_;
  bool failed_;
  // A round is syncing fd_: closing it waits until the round is done.
  bool in_round_;
  int close_after_round_;  // the descriptor to close then, or -1
  long long bytes_;         // the file's length as written
  long long round_bytes_;   // ... when the running round began
  long long synced_bytes_;  // ... when the last synced round began
  long request_ = 0;          // the request that wrote last
  long long request_start_ = 0;  // the file's length before its records
  // The requests (event_loop::serving) whose records are not yet synced:
  // written before the running round began, and since.
  array<long> round_requests_;
  array<long> requests_;
};

// ---- reading ----

// One record read back: the keyword, the time, the clocks and the fields,
// decoded.
struct journal_record : public gc_object {
  string keyword;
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

// A field as written in a record, and back (false for a bad escape).
std::string journal_escape(const string& field);
bool journal_unescape(const std::string& text, string& field);

#endif
