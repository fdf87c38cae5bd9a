// The site root: its own words, the welcome page, and the games below it.
#include "top_node.h"

#include "archived_games.h"
#include "byte_buffer.h"
#include "cookies.h"
#include "game_list.h"
#include "creation_limits.h"
#include "game_journal.h"
#include "event_loop.h"
#include "http_response.h"
#include "line_ends.h"
#include "metrics.h"
#include "node_words.h"
#include "page_parts.h"
#include "request.h"
#include "settings.h"
#include "url_ops.h"

namespace {

// Addresses the table of recent creations holds at most.
const int max_creating_addresses = 100000;

}  // namespace

top_node::top_node(string base, string asset)
    : dir_node(base),
      open_games(new map<string, open>(0)),
      listing_(new open_list),
      listings(0),
      registry_(nullptr),
      creations_(nullptr),
      asset_base_(asset) {
  registry_ = new game_registry(this, this);
  limit_creation(env_setting("ANTICHESS_MAX_GAMES"),
                 env_setting("ANTICHESS_CREATE_RATE"),
                 env_text("ANTICHESS_TRUSTED_PROXY"));
}

void top_node::limit_creation(long max_games, long create_rate,
                              const std::string& trusted_proxy) {
  registry_->limit(max_games);
  creations_ = new rate_table(create_rate, max_creating_addresses);
  trusted_proxy_ = str_of(trusted_proxy);
}

int top_node::creation_refused(request* req, std::string& why) {
  if (registry_->full()) {
    metrics::count("antichess_refusals_total", "reason=\"full\"");
    why = "The server is full: too many games are being played. Try again "
          "later.";
    return status_service_unavailable;
  }
  // A request from no connection (the library called in place) has no
  // client to count.
  string client = client_address(req, std_of(trusted_proxy_));
  long long wait_us =
      client.length() > 0 ? creations_->wait_us(client, monotonic_us()) : 0;
  if (wait_us > 0) {
    metrics::count("antichess_refusals_total", "reason=\"rate\"");
    long long seconds = (wait_us + 999999) / 1000000;
    why = "Too many new games from your address: wait " +
          std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
          " before starting another.";
    return status_too_many_requests;
  }
  return 0;
}

const char* top_node::creation_refusal_title(int status) {
  return status == status_service_unavailable ? "The server is full"
                                              : "Too many new games";
}

void top_node::note_creation(request* req) {
  string client = client_address(req, std_of(trusted_proxy_));
  if (client.length() > 0) creations_->note(client, monotonic_us());
}

http_response* top_node::get(string uri, request* req) {
  // A game whose change was not kept since the last request (a search's
  // move) is replaced first; one whose change this request made is
  // replaced after it, and the request refused.
  replace_not_kept();
  http_response* r = serve(uri, req);
  if (shelf() && shelf()->has_failed()) {
    replace_not_kept();
    // The JSON interface answers under /NUMBER/api/.
    bool json = first_component(rest_components(extract_pathname(uri))) ==
                "api";
    r = not_kept_response(journal_not_kept_text, json);
  }
  return keep_classic_line_ends(uri, r);
}

bool top_node::ready_for(string uri) {
  replace_not_kept();
  // A number the site does not serve waits for the archive's answer.
  std::string number;
  if (archive_ && archived_target(uri, number))
    return archive_->ready_for(number);
  return dir_node::ready_for(uri);
}

void top_node::use_archive(archive_worker* worker) {
  archive_ = worker ? new archived_games(this, worker) : nullptr;
}

std::string top_node::games_address() const {
  return archive_ ? std_of(url_path(base_uri())) + "games" : std::string();
}

bool top_node::archived_target(string uri, std::string& number) const {
  string path = extract_pathname(uri);
  string word = first_component(path);
  if (word == "play") word = first_component(rest_components(path));
  int n = word.length();
  if (n == 0 || n > 20 || children->contains(word)) return false;
  for (int i = 0; i < n; i++)
    if (word[i] < '0' || word[i] > '9') return false;
  number = std_of(word);
  return true;
}

http_response* top_node::serve(string uri, request* req) {
  static const node_word<top_node> words[] = {
      {"new_game",
       [](top_node& t, string u, request* r) {
         return t.new_game(extract_query(u), r);
       }},
      {"welcome", [](top_node& t, string,
                     request* r) { return t.welcome(r); }},
      {"incomplete_games",
       [](top_node& t, string, request* r) {
         return t.incomplete_games(r);
       }},
      {"ref_new_game",
       [](top_node& t, string u, request* r) {
         return t.ref_new_game(extract_query(u), r);
       }},
      {"games",
       [](top_node& t, string u, request* r) {
         return games_page(t, extract_query(u), r);
       }},
      {"games.pgn",
       [](top_node& t, string u, request* r) {
         return games_export(t, extract_query(u), r);
       }},
      {"play",
       [](top_node& t, string u, request* r) {
         // The lobby's own query ("/play?before=PLACE") goes with it.
         string rest = rest_components(u);
         if (rest.length() == 0 && extract_query(u).length() > 0)
           rest = string("?") + extract_query(u);
         return t.play(rest, r);
       }},
  };
  if (http_response* r = dispatch_word(
          *this, words,
          "<strong> Your request contained a URIthat could not be escape "
          "decoded; throw away your browser and get a life.</strong>",
          uri, req))
    return r;
  // A number the site does not serve may name a finished game.
  std::string number;
  if (archive_ && archived_target(uri, number))
    return archive_->serve(number, rest_components(uri), req);
  // Any other word names a child (a game, the assets) and no word at all
  // the root itself: the directory answers both.
  return dir_node::get(uri, req);
}

http_response* top_node::get_self(string, request* req) {
  return welcome(req);
}

namespace {

// The welcome page: the help link and the two forms that start a game.
class initial_response : public normal_response {
 public:
  initial_response(string base_uri, string asset_base)
      : normal_response(true), base(base_uri), asset(asset_base) {}

  void body(byte_buffer& out) override {
    out << "<html> <head>" << '\n';
    out << "<title>Antichess</title>\n"
           "</head><body>\n"
           "<h1>Welcome to Antichess</h1>\n"
           "For help with Antichess, go to the <a\n"
           "href=\""
        << asset
        << "help.html\">Antichess Help Page</a>. Otherwise, you may\n"
           "start a new game, load a saved game, or \n"
           "<a href="
        << base
        << "incomplete_games>join an incomplete game</a>.\n"
           "<hr>\n"
           "<h2>Start a New Game</h2>\n"
           "<form method=\"get\" action=\""
        << base << "new_game\">\n\n";
    player_fields(out);
    out << "Time for white (in seconds): <input name=\"wtime\" type=\"int\">\n"
           "<br>\n"
           "Time for black (in seconds): <input name=\"btime\" type=\"int\">\n"
           "<br>\n"
           "<input type=\"submit\" value=\"Enter game\">\n"
           "<input type=\"reset\" value=\"Reset game info\">\n"
           "</form>\n"
           "<hr>\n"
           "<h2>Load a Saved Game</h2>\n"
           "<form method=\"get\" action=\""
        << base
        << "new_game\">\n\n"
           "File to load: <input name=\"load\">\n"
           "<br>\n";
    player_fields(out);
    out << "<input type=\"submit\" value=\"Load game\">\n"
           "<input type=\"reset\" value=\"Reset game info\">\n"
           "</form>\n";
    page_footer(out, tag_case::lower);
  }

 private:
  // Name, opponent type and side, each followed by a line break.
  static void player_fields(byte_buffer& out) {
    out << "Name of Human Player: <input name=\"name\">\n"
           "<br>\n"
           "Opponent type: \n"
           "<select name=\"opponent\">\n"
           "<option selected>Computer</option>\n"
           "<option>Human</option>\n"
           "</select>\n"
           "<br>\n"
           "Side you want to play: \n"
           "<select name=\"side\">\n"
           "<option selected>white</option>\n"
           "<option>black</option>\n"
           "</select>\n"
           "<br>\n";
  }

  string base;
  string asset;
};

}  // namespace

http_response* top_node::welcome(request*) {
  return new initial_response(base_uri(), asset_base_);
}
