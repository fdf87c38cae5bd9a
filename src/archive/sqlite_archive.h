// The archive in an SQLite file (the default: a file of the data folder).
// Write-ahead log, so that a reading connection (the reads lane) never
// waits for the writing one, nor it for a reader; synchronous=FULL, so that
// a put that answered true survives a power cut: the server lets a game's
// journal go once its archiving is done, and the archive is then its only
// copy. A commit costs a sync of the log, once per finished game.
#ifndef ANTICHESS_SQLITE_ARCHIVE_H
#define ANTICHESS_SQLITE_ARCHIVE_H

#include <map>
#include <string>

#include "keyset_archive.h"

struct sqlite3;
struct sqlite3_stmt;

class sqlite_archive : public keyset_archive {
 public:
  explicit sqlite_archive(const std::string& path);
  ~sqlite_archive() override;
  sqlite_archive(const sqlite_archive&) = delete;
  sqlite_archive& operator=(const sqlite_archive&) = delete;

  bool open(std::string& why) override;
  bool put(const archived_game& g, std::string& why) override;
  bool put_batch(const std::vector<archived_game>& games,
                 std::string& why) override;
  int find(const std::string& number, archived_game& out,
           std::string& why) override;
  bool export_batch(const archive_filter& filter, int limit,
                    const std::function<void(const archived_game&)>& each,
                    std::string& why) override;
  bool count(long long& games, std::string& why) override;
  int schema_version() const override { return version_; }
  bool connected() const override { return db_ != nullptr; }

 protected:
  bool index_rows(const std::string& name_key, long long before_ms,
                  const std::string& before_number, long long since_ms, int n,
                  std::vector<archive_index_row>& out,
                  std::string& why) override;
  bool listed_games(const std::vector<std::string>& numbers,
                    std::vector<archived_game>& out,
                    std::string& why) override;

 private:
  class statement;
  void close();
  bool migrate(std::string& why);
  bool exec(const char* sql, std::string& why);
  bool insert(const archived_game& g, std::string& why);
  // The prepared statement of sql, made once per connection.
  sqlite3_stmt* prepared(const std::string& sql, std::string& why);
  std::string failure(const char* doing) const;
  bool not_open(std::string& why) const;

  std::string path_;
  sqlite3* db_ = nullptr;
  int version_ = 0;
  std::string open_error_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

#endif
