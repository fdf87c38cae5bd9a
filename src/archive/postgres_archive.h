// The archive in a PostgreSQL database, shared by every shard of the site.
// Blocking libpq calls (a store runs on a database thread), statements
// prepared once per connection and every value passed as a parameter. A
// call that finds the connection broken (the server restarted) connects
// again and tries once more; every call but an export's is safe to repeat.
#ifndef ANTICHESS_POSTGRES_ARCHIVE_H
#define ANTICHESS_POSTGRES_ARCHIVE_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "keyset_archive.h"

struct pg_conn;
struct pg_result;

class postgres_archive : public keyset_archive {
 public:
  explicit postgres_archive(const std::string& url);
  ~postgres_archive() override;
  postgres_archive(const postgres_archive&) = delete;
  postgres_archive& operator=(const postgres_archive&) = delete;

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
  bool connected() const override;

 protected:
  bool index_rows(const std::string& name_key, long long before_ms,
                  const std::string& before_number, long long since_ms, int n,
                  std::vector<archive_index_row>& out,
                  std::string& why) override;
  bool listed_games(const std::vector<std::string>& numbers,
                    std::vector<archived_game>& out,
                    std::string& why) override;

 private:
  class result;
  bool connect(std::string& why);
  void close();
  bool migrate(std::string& why);
  bool exec(const char* sql, std::string& why);
  // The name sql is prepared under on this connection (prepared the
  // first time), or null.
  const char* prepared(const std::string& sql, std::string& why);
  // Runs the statement sql (prepared under a name of its own the first
  // time) with values; null values are SQL nulls.
  pg_result* run(const std::string& sql,
                 const std::vector<const std::string*>& values,
                 std::string& why);
  bool insert(const archived_game& g, std::string& why);
  // op, and once more on a new connection when it failed because the
  // connection broke.
  bool again_if_broken(const std::function<bool(std::string&)>& op,
                       std::string& why);
  bool not_open(std::string& why) const;
  std::string failure(const char* doing) const;

  std::string url_;
  pg_conn* conn_ = nullptr;
  bool opened_ = false;
  int version_ = 0;
  std::string open_error_;
  std::map<std::string, std::string> prepared_;  // sql -> name
};

#endif
