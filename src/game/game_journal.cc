// A game's journal as it is written: a record for each change, kept
// whole or not at all, synced in the shelf's rounds.
#include "game_journal.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "check.h"
#include "event_loop.h"
#include "game.h"
#include "human_player.h"
#include "machine_player.h"
#include "player.h"

namespace {

// The requests the journals' records are counted for: the one being
// served, 0 when none is.
long serving_now() {
  event_loop* loop = event_loop::current();
  return loop ? loop->serving() : 0;
}

void add_once(array<long>& requests, long request) {
  if (request == 0) return;
  for (int i = 0; i < requests.length(); i++)
    if (requests[i] == request) return;
  requests.append(request);
}

}  // namespace

game_journal::game_journal(journal_shelf* shelf, const std::string& number,
                           game* g)
    : shelf_(shelf),
      number_(str_of(number)),
      game_(g),
      fd_(-1),
      retired_(false),
      failed_(false),
      in_round_(false),
      close_after_round_(-1),
      bytes_(0),
      round_bytes_(0),
      synced_bytes_(0) {}

game_journal* game_journal::create(journal_shelf* shelf,
                                   const std::string& number, game* g) {
  game_journal* j = new game_journal(shelf, number, g);
  string go = "0";
  array<string> f;
  f.append(str_of(number));
  f.append(g->get_creator_is_white() ? "w" : "b");
  f.append(g->starting_board());
  for (int p = 0; p < 2; p++) {
    player* who = g->get_player(p);
    human_player* h = dynamic_cast<human_player*>(who);
    machine_player* m = dynamic_cast<machine_player*>(who);
    f.append(h ? "human" : "computer");
    f.append(who->get_name());
    f.append(h && !h->is_attached() ? "0" : "1");
    if (m && m->get_can_go()) go = "1";
  }
  f.append(go);
  std::string line = std::string(journal_version_line) + "\n";
  // The version line and the creation record go in one write: a journal
  // is never only the one without the other, but perhaps empty.
  long long clocks[2] = {g->get_player(0)->micros_left(),
                         g->get_player(1)->micros_left()};
  line += journal_line(*journal_keyword_named("create"), g->started_at(),
                       clocks, f);
  // A computer's level other than the designed search's, chosen before the
  // game was made, goes in the same write.
  for (int p = 0; p < 2; p++) {
    machine_player* m = dynamic_cast<machine_player*>(g->get_player(p));
    if (m == nullptr || m->get_level() == 1) continue;
    array<string> level;
    level.append(string_of(p));
    level.append(string_of(m->get_level()));
    line += journal_line(*journal_keyword_named("level"), wall_clock_ms(),
                         clocks, level);
  }
  if (!j->append(line, true)) {
    j->failed_ = true;
    array<long> refused;
    add_once(refused, serving_now());
    shelf->failed(j, refused);
  }
  return j;
}

game_journal* game_journal::reopen(journal_shelf* shelf,
                                   const std::string& number, game* g) {
  game_journal* j = new game_journal(shelf, number, g);
  // Should the file not open now (no descriptor to be had, a read-only
  // folder), the first record tries again and is refused when it cannot.
  j->open_file(false);
  return j;
}

bool game_journal::open_file(bool make) {
  fd_ = shelf_->files()->open(shelf_->path_of(number()), make);
  if (fd_ < 0) return false;
  struct stat st;
  bytes_ = ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  // What is in the file when it is opened has been synced or read back.
  synced_bytes_ = round_bytes_ = bytes_;
  return true;
}

void game_journal::close_file() {
  if (fd_ < 0) return;
  if (in_round_)
    close_after_round_ = fd_;  // a syncing thread holds it
  else
    shelf_->files()->close(fd_);
  fd_ = -1;
}

bool game_journal::record(const char* keyword, const array<string>& fields) {
  if (retired_) return true;  // the game is gone: nothing to keep
  if (failed_) return false;
  const journal_keyword* kind = journal_keyword_named(keyword);
  CHECK(kind != nullptr, "a journal record of a keyword the format lacks");
  long long clocks[2] = {game_->get_player(0)->micros_left(),
                         game_->get_player(1)->micros_left()};
  return append(journal_line(*kind, wall_clock_ms(), clocks, fields), false);
}

bool game_journal::append(const std::string& line, bool make) {
  long now = serving_now();
  add_once(requests_, now);
  // A request's changes are kept whole or not at all: where its records
  // begin, the journal is cut back to should one of them fail.
  if (now != request_) {
    request_ = now;
    request_start_ = bytes_;
  }
  long long undo_to = now != 0 ? request_start_ : bytes_;
  if (fd_ < 0 && !open_file(make)) {
    std::string why = std::string("cannot open it: ") + std::strerror(errno);
    if (!make) {
      fail(undo_to, why, now != 0);
      return false;
    }
    // Nothing of the game: create refuses it.
    std::cerr << "game " << number() << " cannot be started: its journal "
              << shelf_->path_of(number()) << " " << why << "\n";
    return false;
  }
  if (!shelf_->files()->write(fd_, line.data(), line.size())) {
    int error = errno;
    if (make) {
      // Nothing was kept of the game: its file goes.
      std::cerr << "game " << number() << " cannot be started: its journal "
                << shelf_->path_of(number())
                << " cannot be written: " << std::strerror(error) << "\n";
      shelf_->files()->close(fd_);
      fd_ = -1;
      ::unlink(shelf_->path_of(number()).c_str());
      return false;
    }
    fail(undo_to, std::strerror(error), now != 0);
    return false;
  }
  bytes_ += static_cast<long long>(line.size());
  if (shelf_->grouped()) shelf_->written(this, make);
  return true;
}

void game_journal::fail(long long length, const std::string& why,
                        bool this_request) {
  if (failed_) return;
  failed_ = true;
  std::string path = shelf_->path_of(number());
  // No part of a record that was not kept stays, and the file holds only
  // what was.
  journal_files* files = shelf_->files();
  int fd = fd_ >= 0 ? fd_ : files->open(path, false);
  bool cut = fd >= 0 && files->truncate(fd, length);
  if (fd >= 0 && fd != fd_) files->close(fd);
  // A journal that kept nothing of its game was never one.
  if (cut && length == 0) ::unlink(path.c_str());
  std::cerr << "game " << number() << ": a change could not be kept in its "
            << "journal (" << why << "); "
            << (cut ? "the game goes back to its journal"
                    : "the journal cannot be cut back either (" +
                          std::string(std::strerror(errno)) + ")")
            << "\n";
  array<long> refused;
  // The request being served is refused; without one (a search's move),
  // so are the requests whose answers still wait for the records.
  long now = serving_now();
  if (this_request) {
    refused.append(now);
  } else {
    for (int i = 0; i < round_requests_.length(); i++)
      add_once(refused, round_requests_[i]);
    for (int i = 0; i < requests_.length(); i++)
      add_once(refused, requests_[i]);
    add_once(refused, now);
  }
  round_requests_.clear();
  requests_.clear();
  close_file();
  shelf_->failed(this, refused);
}

void game_journal::sync() {
  if (fd_ < 0 || failed_) return;
  int error = shelf_->files()->sync(fd_);
  if (error != 0) {
    fail(synced_bytes_,
         std::string("cannot bring it to the disk: ") + std::strerror(error),
         false);
    return;
  }
  synced_bytes_ = round_bytes_ = bytes_;
  round_requests_.clear();
  requests_.clear();
}

int game_journal::round_file() {
  if (fd_ < 0 || failed_) return -1;
  in_round_ = true;
  round_bytes_ = bytes_;
  for (int i = 0; i < requests_.length(); i++)
    add_once(round_requests_, requests_[i]);
  requests_.clear();
  return fd_;
}

void game_journal::round_done(int error) {
  in_round_ = false;
  if (close_after_round_ >= 0) {
    shelf_->files()->close(close_after_round_);
    close_after_round_ = -1;
  }
  if (failed_) return;
  if (error != 0) {
    // What the failed round held, and what came after it, goes.
    fail(synced_bytes_,
         std::string("cannot bring it to the disk: ") + std::strerror(error),
         false);
    return;
  }
  synced_bytes_ = round_bytes_;
  round_requests_.clear();
}

void game_journal::discard() {
  failed_ = true;
  close_file();
}

std::string game_journal::retire() {
  std::string path = shelf_->path_of(number());
  if (retired_) return std::string();
  sync();
  close_file();
  retired_ = true;
  if (shelf_->keep_finished()) {
    std::string finished = shelf_->subfolder("finished");
    std::string to = finished + "/" + number() + ".journal";
    if (::rename(path.c_str(), to.c_str()) == 0) return to;
    std::cerr << "cannot move the journal " << path << " to " << finished
              << ": " << std::strerror(errno) << "\n";
    return path;
  }
  if (::unlink(path.c_str()) != 0) {
    std::cerr << "cannot delete the journal " << path << ": "
              << std::strerror(errno) << "\n";
    return path;
  }
  return std::string();
}
