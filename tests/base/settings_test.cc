// The table of settings: what the server's start refuses (an unknown
// ANTICHESS_ name, a value its kind does not take), what it writes as in
// force (secrets hidden), what the library's readers take, and that the
// table knows every name the sources read and the suite, benchmarks and
// deploy files set.
#include "settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::set<std::string> table_names() {
  int count = 0;
  const setting_entry* table = setting_table(count);
  std::set<std::string> names;
  for (int i = 0; i < count; i++) names.insert(table[i].name);
  return names;
}

TEST(Settings, TheStartRefusesUnknownNamesAndMalformedValues) {
  const std::string readme = "; the settings are listed in README.md, Settings";
  struct {
    std::vector<std::string> environment;
    std::string fault;  // empty: none
  } cases[] = {
      {{}, ""},
      {{"PATH=/bin", "HOME=/root", "antichess_shards=2", "ANTICHESSX=1"}, ""},
      {{"ANTICHESS_JOURNAL=0", "ANTICHESS_CREATE_RATE=0",
        "ANTICHESS_MAX_CONNECTIONS=8", "ANTICHESS_RETIRE_DECIDED=0",
        "ANTICHESS_RETIRE_IDLE=8640000", "ANTICHESS_MAX_SEARCHES=007",
        "ANTICHESS_PORT=8081", "ANTICHESS_BASE_URL=https://a.example/",
        "ANTICHESS_SHARD=0/2", "ANTICHESS_REDIS=127.0.0.1:6379",
        "ANTICHESS_REDIS_PASSWORD=p a s s", "ANTICHESS_DEBUG=yes",
        "ANTICHESS_ACCESS_LOG=off", "ANTICHESS_BIND=::1",
        "ANTICHESS_TRUSTED_PROXY=127.0.0.1",
        "ANTICHESS_METRICS_FROM=192.0.2.1, 2001:db8::1,,203.0.113.9",
        "ANTICHESS_MAX_SAVED_FILES=0", "ANTICHESS_KEEP_FINISHED=1",
        "ANTICHESS_MAX_GAMES=1"},
       ""},
      // An empty text is unset, as its reader takes it.
      {{"ANTICHESS_BIND=", "ANTICHESS_TRUSTED_PROXY=", "ANTICHESS_SHARD="}, ""},
      // Unknown names, near misses named.
      {{"ANTICHESS_SHARDS=2"},
       "unknown setting ANTICHESS_SHARDS (did you mean ANTICHESS_SHARD?)" +
           readme},
      {{"ANTICHESS_MAX_CONECTIONS=10"},
       "unknown setting ANTICHESS_MAX_CONECTIONS (did you mean "
       "ANTICHESS_MAX_CONNECTIONS?)" +
           readme},
      {{"ANTICHESS_WERROR=ON"}, "unknown setting ANTICHESS_WERROR" + readme},
      {{"ANTICHESS_=1"}, "unknown setting ANTICHESS_" + readme},
      {{"ANTICHESS_LOG\x01=1"}, "unknown setting ANTICHESS_LOG\\x01" + readme},
      // Numbers: whole, decimal, in range.
      {{"ANTICHESS_MAX_CONNECTIONS=lots"},
       "ANTICHESS_MAX_CONNECTIONS must be a whole number from 8 to 1000000, "
       "not \"lots\""},
      {{"ANTICHESS_MAX_CONNECTIONS=7"},
       "ANTICHESS_MAX_CONNECTIONS must be a whole number from 8 to 1000000, "
       "not \"7\""},
      {{"ANTICHESS_MAX_CONNECTIONS=1000001"},
       "ANTICHESS_MAX_CONNECTIONS must be a whole number from 8 to 1000000, "
       "not \"1000001\""},
      {{"ANTICHESS_CREATE_RATE="},
       "ANTICHESS_CREATE_RATE must be a whole number from 0 to 1000000, not "
       "\"\""},
      {{"ANTICHESS_CREATE_RATE=+5"},
       "ANTICHESS_CREATE_RATE must be a whole number from 0 to 1000000, not "
       "\"+5\""},
      {{"ANTICHESS_CREATE_RATE= 5"},
       "ANTICHESS_CREATE_RATE must be a whole number from 0 to 1000000, not "
       "\" 5\""},
      {{"ANTICHESS_CREATE_RATE=-1"},
       "ANTICHESS_CREATE_RATE must be a whole number from 0 to 1000000, not "
       "\"-1\""},
      {{"ANTICHESS_CREATE_RATE=1\n2"},
       "ANTICHESS_CREATE_RATE must be a whole number from 0 to 1000000, not "
       "\"1\\x0A2\""},
      {{"ANTICHESS_MAX_GAMES=99999999999999999999999"},
       "ANTICHESS_MAX_GAMES must be a whole number from 1 to 100000000, not "
       "\"99999999999999999999999\""},
      {{"ANTICHESS_JOURNAL=yes"},
       "ANTICHESS_JOURNAL must be a whole number from 0 to 1, not \"yes\""},
      {{"ANTICHESS_RETIRE_IDLE=0"},
       "ANTICHESS_RETIRE_IDLE must be a whole number from 1 to 8640000, not "
       "\"0\""},
      {{"ANTICHESS_PORT=0"},
       "ANTICHESS_PORT must be a whole number from 1 to 65535, not \"0\""},
      // Addresses.
      {{"ANTICHESS_BIND=localhost"},
       "ANTICHESS_BIND must be an IPv4 or IPv6 address, not \"localhost\""},
      {{"ANTICHESS_TRUSTED_PROXY=127.0.0.1:80"},
       "ANTICHESS_TRUSTED_PROXY must be an IPv4 or IPv6 address, not "
       "\"127.0.0.1:80\""},
      {{"ANTICHESS_METRICS_FROM=192.0.2.1 monitor.example"},
       "ANTICHESS_METRICS_FROM must be IPv4 or IPv6 addresses separated by "
       "commas or blanks, and \"monitor.example\" is not one"},
      // The archive's database: off, PostgreSQL or an SQLite file; a URL
      // of another kind is refused, its password not written.
      {{"ANTICHESS_DATABASE=off", "ANTICHESS_DATABASE=",
        "ANTICHESS_DATABASE=postgresql://a:b@db.example/games",
        "ANTICHESS_DATABASE=postgres:///games",
        "ANTICHESS_DATABASE=/srv/antichess/archive.sqlite"},
       ""},
      {{"ANTICHESS_DATABASE=mysql://root:s3cret@db.example/games"},
       "ANTICHESS_DATABASE must be off, a postgresql:// URL or the path of an "
       "SQLite file, not \"mysql://root:(hidden)@db.example/games\""},
      // The first fault is told.
      {{"ANTICHESS_JOURNAL=0", "ANTICHESS_SHARDS=2", "ANTICHESS_JOURNAL=2"},
       "unknown setting ANTICHESS_SHARDS (did you mean ANTICHESS_SHARD?)" +
           readme},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& e : c.environment) shown += e + " | ";
    std::string fault = settings_fault(c.environment);
    EXPECT_EQ(fault, c.fault) << shown;
    EXPECT_EQ(fault.find('\n'), std::string::npos) << shown;
  }
}

TEST(Settings, TheSettingsInForceHideSecrets) {
  std::vector<std::string> lines = settings_in_force(
      {"ANTICHESS_REDIS_PASSWORD=hunter2", "ANTICHESS_JOURNAL=0",
       "ANTICHESS_BIND=127.0.0.1", "ANTICHESS_SHARD=", "HOME=/root"});
  EXPECT_EQ(lines.size(), table_names().size());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  for (const char* line :
       {"ANTICHESS_REDIS_PASSWORD=(hidden)\n", "ANTICHESS_JOURNAL=0\n",
        "ANTICHESS_BIND=\"127.0.0.1\"\n", "ANTICHESS_CREATE_RATE=30 (default)\n",
        "ANTICHESS_SHARD unset (alone, 0/1)\n",
        "ANTICHESS_REDIS unset (no shared lobby)\n",
        "ANTICHESS_RETIRE_IDLE=86400 (default)\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("HOME"), std::string::npos) << text;
  // The archive needs the journals; a database's password is hidden.
  EXPECT_NE(text.find("ANTICHESS_DATABASE unset (the SQLite file "
                      "archive.sqlite in the data folder) (no archive: it "
                      "needs the journals, and ANTICHESS_JOURNAL is 0)\n"),
            std::string::npos)
      << text;
  std::string database;
  for (const std::string& line : settings_in_force(
           {"ANTICHESS_DATABASE=postgresql://ann:hunter3@db.example/games"}))
    database += line + "\n";
  EXPECT_NE(database.find("ANTICHESS_DATABASE=\"postgresql://ann:(hidden)@"
                          "db.example/games\"\n"),
            std::string::npos)
      << database;
  EXPECT_EQ(database.find("hunter3"), std::string::npos);
  for (const std::string& line : settings_in_force({"ANTICHESS_DATABASE=off"}))
    if (line.compare(0, 19, "ANTICHESS_DATABASE=") == 0) {
      EXPECT_EQ(line, "ANTICHESS_DATABASE=\"off\" (no archive)");
    }
  // Unset, a secret says so without a value either way.
  std::string unset;
  for (const std::string& line : settings_in_force({})) unset += line + "\n";
  EXPECT_NE(unset.find("ANTICHESS_REDIS_PASSWORD unset ("), std::string::npos);
}

TEST(Settings, ADatabasesPasswordIsNeverShown) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"postgresql://ann:pw@db/games", "postgresql://ann:(hidden)@db/games"},
      {"postgres://ann:p:w@d@db:5432", "postgres://ann:(hidden)@db:5432"},
      {"postgresql://ann@db/games", "postgresql://ann@db/games"},
      {"postgresql://db/games?user=ann&password=pw&sslmode=require",
       "postgresql://db/games?user=ann&password=(hidden)&sslmode=require"},
      {"postgresql:///games?password=pw",
       "postgresql:///games?password=(hidden)"},
      {"postgresql://db/games?xpassword=1", "postgresql://db/games?xpassword=1"},
      {"postgresql://ann:pw@db/a@b", "postgresql://ann:(hidden)@db/a@b"},
      {"archive.sqlite", "archive.sqlite"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hidden_password(c.url), c.shown) << c.url;
}

// Tests and programs that call the library bring their own environments:
// its readers take a malformed number as unset.
TEST(Settings, TheLibrarysReadersFallBackOnMalformedNumbers) {
  struct {
    const char* value;  // null: unset
    long read;
  } cases[] = {{nullptr, 20000}, {"5", 5},         {"lots", 20000},
               {"0", 20000},     {"-3", 20000},    {"100000001", 20000},
               {"", 20000},      {"100000000", 100000000}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("ANTICHESS_MAX_GAMES", c.value, 1);
    else
      ::unsetenv("ANTICHESS_MAX_GAMES");
    EXPECT_EQ(env_setting("ANTICHESS_MAX_GAMES"), c.read)
        << (c.value ? c.value : "unset");
  }
  ::unsetenv("ANTICHESS_MAX_GAMES");
  ::setenv("ANTICHESS_ACCESS_LOG", "off", 1);
  EXPECT_EQ(env_text("ANTICHESS_ACCESS_LOG"), "off");
  ::unsetenv("ANTICHESS_ACCESS_LOG");
  EXPECT_EQ(env_text("ANTICHESS_ACCESS_LOG"), "");
}

TEST(SettingsDeathTest, ANameOutsideTheTableIsNotRead) {
  EXPECT_DEATH(env_setting("ANTICHESS_NOT_IN_THE_TABLE"),
               "a setting is read that is not in the table");
  EXPECT_DEATH(env_text("ANTICHESS_NOT_IN_THE_TABLE"),
               "a setting is read that is not in the table");
}

// Every name the sources read is in the table, and so is every name the
// tests, the benchmarks and the deploy files set (else the server would
// refuse to start under them); README.md's Settings tell of each.
TEST(Settings, TheTableKnowsEveryNameInUse) {
  namespace fs = std::filesystem;
  const fs::path root = ANTICHESS_SOURCE_DIR;
  const std::set<std::string> known = table_names();
  const std::regex read_call("env_(setting|text)\\(\\s*\"(ANTICHESS_[A-Z0-9_]+)\"");
  const std::regex quoted("\"(ANTICHESS_[A-Z0-9_]+)");
  const std::regex bare("(ANTICHESS_[A-Z0-9_]+)");
  // Files that spell unknown names on purpose.
  const std::set<std::string> refusing = {"settings_test.cc",
                                          "command_line_test.cc"};
  std::set<std::string> read, used;
  auto collect = [](const std::string& text, const std::regex& pattern,
                    int group, std::set<std::string>& into) {
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end;
         m != end; ++m)
      into.insert((*m)[group].str());
  };
  for (const char* folder : {"src", "include"})
    for (const auto& f : fs::recursive_directory_iterator(root / folder))
      if (f.is_regular_file()) collect(file_text(f.path()), read_call, 2, read);
  for (const char* folder : {"tests", "bench"})
    for (const auto& f : fs::recursive_directory_iterator(root / folder)) {
      if (!f.is_regular_file() || refusing.count(f.path().filename().string()))
        continue;
      std::string ext = f.path().extension().string();
      if (ext == ".cc" || ext == ".h")
        collect(file_text(f.path()), quoted, 1, used);
      else if (ext == ".py" || ext == ".sh" || ext == ".mjs")
        collect(file_text(f.path()), bare, 1, used);
    }
  for (const auto& f : fs::directory_iterator(root / "deploy"))
    collect(file_text(f.path()), bare, 1, used);
  EXPECT_GE(read.size(), 15u);
  for (const std::string& name : read)
    EXPECT_TRUE(known.count(name)) << name << " is read but not in the table";
  for (const std::string& name : used)
    EXPECT_TRUE(known.count(name)) << name << " is set but not in the table";
  const std::string readme = file_text(root / "README.md");
  for (const std::string& name : known)
    EXPECT_NE(readme.find("`" + name + "`"), std::string::npos)
        << name << " is not in README.md";
}

}  // namespace
