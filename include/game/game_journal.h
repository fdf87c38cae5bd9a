// A game's journal as it is written: each change of the game a record
// (see journal_format.h for the format), on the shelf of the games folder
// (journal_shelf.h), which brings the records to the disk.
#ifndef ANTICHESS_GAME_JOURNAL_H
#define ANTICHESS_GAME_JOURNAL_H

#include <string>

#include "gc_object.h"
#include "journal_format.h"
#include "journal_shelf.h"
#include "str.h"
#include "template/array"

class game;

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
  // is left as it was, and the journal has failed. The keyword and its
  // fields are one of journal_keywords' (else the process stops).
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
  // nothing more is written. Answers where the file is now: its path in
  // finished/ (or where it was, when it could not be moved), or empty
  // when it was deleted.
  std::string retire();
  // No record written waits for its round to the disk (a shelf without a
  // loop has none: its records are the system's at once), and none failed.
  bool settled() const {
    return !failed_ && (!shelf_->grouped() || synced_bytes_ == bytes_);
  }
  // The game is no longer served (it failed and is rebuilt from the file
  // under a new journal): the file is closed and nothing more is written.
  void discard();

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

#endif
