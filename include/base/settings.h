// Settings read from the environment: one table of every ANTICHESS_ name
// the server knows, with its kind, default and range. The library's readers
// (env_setting, env_text) take a value that is not a whole decimal number
// within its range as unset (the default holds): tests and programs that
// call the library bring their own environments. The server itself checks
// its whole environment against the table when it starts
// (settings_fault) and writes the settings in force (settings_in_force).
#ifndef ANTICHESS_SETTINGS_H
#define ANTICHESS_SETTINGS_H

#include <string>
#include <vector>

// What a setting's value may be.
enum class setting_kind {
  number,     // a whole decimal number from lowest to highest
  flag,       // any text: empty or "0" is off, anything else on
  text,       // any text (`form` says what is meant)
  address,    // one IPv4 or IPv6 address
  addresses,  // IPv4 or IPv6 addresses separated by commas or blanks
  // "off", a PostgreSQL URL (postgresql:// or postgres://), or the path of
  // an SQLite file; a URL's password is never written (hidden_password)
  database,
};

struct setting_entry {
  const char* name;
  setting_kind kind;
  long fallback;       // a number's default
  long lowest;         // a number's range
  long highest;
  bool secret;         // its value is never written anywhere
  const char* unset;   // what leaving it unset means (null: a number's
                       // default holds)
};

// Every setting, in one table; count is set to its length.
const setting_entry* setting_table(int& count);

// The entry of name, or null when name is no setting.
const setting_entry* find_setting(const std::string& name);

// The value of the number setting name: the environment's when it is a
// whole decimal number within the table's range, else the table's
// default. name must be in the table.
long env_setting(const char* name);

// A setting that is text: the variable's value, empty when it is not set.
// name must be in the table.
std::string env_text(const char* name);

// The environment as NAME=value texts (the process's own: environ).
std::vector<std::string> process_environment();

// The first fault of environment (NAME=value texts) against the table, as
// one line to show: an ANTICHESS_ name the table does not have, or a value
// its kind does not take. Empty when there is none.
std::string settings_fault(const std::vector<std::string>& environment);

// A database's URL as it may be written anywhere: its password, in the
// user part (user:PASSWORD@) or as a parameter (password=PASSWORD),
// written "(hidden)". Any other text is as it was.
std::string hidden_password(const std::string& url);

// Every setting of the table as it is in force in environment (which has
// no fault), one line each: "NAME=value", "NAME=value (default)" or
// "NAME unset (what that means)"; a secret's value is written "(hidden)".
std::vector<std::string> settings_in_force(
    const std::vector<std::string>& environment);

#endif
