// The archive's database, as one interface over its two kinds: SQLite in a
// file of the data folder (the default) and PostgreSQL (a server shared by
// every shard). A store is used by one thread at a time and every call
// blocks: the server calls it only from its database threads
// (archive_worker.h), never from the loop.
#ifndef ANTICHESS_ARCHIVE_STORE_H
#define ANTICHESS_ARCHIVE_STORE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archived_game.h"

class archive_store {
 public:
  virtual ~archive_store() = default;

  // Connects (opens the file) and brings the schema to the current
  // version through its numbered migrations. False with why when the
  // database cannot be reached or brought up to date; a later call tries
  // again.
  virtual bool open(std::string& why) = 0;
  // Keeps g, committed when it answers true. Idempotent: a game already
  // kept under its number is left as it is (true).
  virtual bool put(const archived_game& g, std::string& why) = 0;
  // Keeps every game of games in one transaction (all or none), each as
  // put does.
  virtual bool put_batch(const std::vector<archived_game>& games,
                         std::string& why) = 0;
  // The game numbered number: 1 found (into out, whole), 0 none, -1 the
  // database failed (why).
  virtual int find(const std::string& number, archived_game& out,
                   std::string& why) = 0;
  // A page of at most limit games (at most archive_page_rows) that match
  // filter, newest first; see archive_page for where it stops.
  virtual bool list(const archive_filter& filter, int limit,
                    archive_page& out, std::string& why) = 0;
  // The portable game notation of the games that match filter, newest
  // first, at most limit of them, each given to each in turn with its
  // place (for the next call's filter.before_*): a batch of an export.
  // The records come whole but for the journal (left empty), one at a
  // time as the database gives them: a batch is never held in memory.
  // Unlike a page, a batch looks at as many rows as it takes to find its
  // games (an export goes through them all anyway).
  virtual bool export_batch(
      const archive_filter& filter, int limit,
      const std::function<void(const archived_game&)>& each,
      std::string& why) = 0;
  // Games kept.
  virtual bool count(long long& games, std::string& why) = 0;
  // The schema version the store is at (0 before it is open).
  virtual int schema_version() const = 0;
  // Whether the store is open and its connection, as far as it knows,
  // still works.
  virtual bool connected() const = 0;
};

// The schema version this build brings a database to.
int archive_schema_latest();

// The store named by where: "postgresql://..." or "postgres://..." for
// PostgreSQL, else the path of an SQLite file. Nothing is opened yet.
std::unique_ptr<archive_store> make_archive_store(const std::string& where);

#endif
