// The live pages under /play: the lobby with its forms, starting a game
// from them (a POST answered with a redirect to the game screen, so that a
// reload repeats nothing), and the game screen, whose scripts use the
// game's JSON interface.
#include <algorithm>
#include <string>

#include "archived_games.h"
#include "byte_buffer.h"
#include "cookies.h"
#include "game.h"
#include "game_node.h"
#include "html_escape.h"
#include "http_response.h"
#include "human_player.h"
#include "live_parts.h"
#include "lobby_share.h"
#include "machine_player.h"
#include "move_notation.h"
#include "page_parts.h"
#include "play.h"
#include "random_source.h"
#include "seat_cookies.h"
#include "request_head.h"
#include "request.h"
#include "request_number.h"
#include "board_file.h"
#include "player.h"
#include "top_node.h"
#include "url_ops.h"

namespace {

// The fields of the lobby's forms: side, opponent, name.
std::string radio(const char* name, const char* value, const char* label,
                  bool checked) {
  std::string id = std::string(name) + "-" + value;
  return std::string("<label class=\"choice\" for=\"") + id +
         "\"><input type=\"radio\" id=\"" + id + "\" name=\"" + name +
         "\" value=\"" + value + "\"" + (checked ? " checked" : "") + "> " +
         label + "</label>\n";
}

// The options of a level choice, min_level (the gentlest) to max_level.
std::string level_options(int chosen = 0) {
  std::string html;
  for (int l = min_level; l <= max_level; l++)
    html += "<option value=\"" + std::to_string(l) + "\"" +
            (l == chosen ? " selected" : "") + ">" + std::to_string(l) +
            (l == min_level ? " (gentlest)" : l == max_level ? " (strongest)" : "") +
            "</option>";
  return html;
}

// The computer's levels as the lobby names them, min_level to max_level.
const char* const level_names[] = {"beginner", "novice",   "casual",
                                   "improver", "club",     "strong",
                                   "expert",   "strongest"};
static_assert(sizeof level_names / sizeof level_names[0] ==
                  max_level - min_level + 1,
              "a name for each level");

// The level as a group of radio buttons that look like large buttons.
std::string level_choice() {
  std::string html =
      "<fieldset class=\"levels\" id=\"levels\"><legend>Computer's "
      "level</legend>\n<div class=\"pills\">\n";
  for (int l = min_level; l <= max_level; l++) {
    std::string n = std::to_string(l);
    html += "<label class=\"pill\"><input type=\"radio\" name=\"level\" "
            "value=\"" + n + "\"" + (l == min_level ? " checked" : "") +
            "><span>" + n + " " + level_names[l - min_level] +
            "</span></label>\n";
  }
  return html + "</div>\n</fieldset>\n";
}

// The common time controls, minutes and seconds added a move, quickest
// first; each starts a game with one click.
const struct {
  int minutes, increment;
  const char* kind;
} time_controls[] = {{1, 0, "Bullet"},  {3, 0, "Blitz"},  {3, 2, "Blitz"},
                     {5, 0, "Blitz"},   {10, 0, "Rapid"}, {10, 5, "Rapid"},
                     {15, 10, "Rapid"}, {30, 0, "Classical"}};

std::string time_grid() {
  std::string html =
      "<fieldset class=\"times\"><legend>Time: minutes + seconds added a "
      "move (starts the game)</legend>\n<div class=\"grid\">\n";
  for (const auto& t : time_controls) {
    std::string m = std::to_string(t.minutes), i = std::to_string(t.increment);
    html += "<button type=\"submit\" name=\"minutes\" value=\"" + m +
            "\" data-increment=\"" + i + "\"><span class=\"tc\">" + m + "+" +
            i + "</span> <span class=\"kind\">" + t.kind + "</span></button>\n";
  }
  html +=
      "<button type=\"button\" id=\"custom\" aria-expanded=\"false\" "
      "aria-controls=\"custom-time\"><span class=\"tc\">Custom</span></button>"
      "\n</div>\n<div id=\"custom-time\" class=\"custom-time\" hidden>\n"
      "<p class=\"field\"><label for=\"custom-minutes\">Minutes</label>\n"
      "<input id=\"custom-minutes\" name=\"custom\" type=\"number\" "
      "min=\"0.17\" max=\"180\" step=\"any\" inputmode=\"decimal\" "
      "value=\"7\"></p>\n<p class=\"field\"><label "
      "for=\"custom-increment\">Seconds added a move</label>\n<input "
      "id=\"custom-increment\" type=\"number\" min=\"0\" max=\"60\" "
      "step=\"1\" inputmode=\"numeric\" value=\"0\"></p>\n<p><button "
      "type=\"submit\" name=\"minutes\" value=\"custom\" "
      "class=\"primary\">Start</button></p>\n</div>\n</fieldset>\n";
  return html;
}

// Form fields of a urlencoded body ('+' for a blank), or null.
map<string, string>* form_fields(request* req) {
  std::string b = std_of(req->body());
  for (char& c : b)
    if (c == '+') c = ' ';
  return parse_query(str_of(b));
}

// The origin of an absolute URL as a browser names it in an Origin header:
// scheme and authority in lower case, a port the scheme uses anyway left
// out ("http://Example.org:80/a/" -> "http://example.org"); empty for a
// text without a scheme.
std::string origin_of(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return "";
  size_t end = url.find_first_of("/?#", scheme + 3);
  std::string o = url.substr(0, end);
  for (char& c : o)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  size_t colon = o.rfind(':');
  if (colon > scheme + 2 && o.find(']', colon) == std::string::npos) {
    std::string name = o.substr(0, scheme), port = o.substr(colon + 1);
    if ((name == "http" && port == "80") || (name == "https" && port == "443"))
      o.erase(colon);
  }
  return o;
}

// A form from another site may not start games in a visitor's name: when
// the browser says where the form came from, it must be this site, as its
// own address (base) names it. A proxy in front may rewrite Host; the
// address the visitor's browser used stays in Origin. Only a base without
// scheme and host leaves the check to Host.
bool same_site(map<string, string>* headers, const string& base) {
  string origin, host;
  if (!find_header(headers, "origin", origin)) return true;
  std::string own = origin_of(std_of(base));
  if (own.empty()) {
    std::string o = std_of(origin);
    size_t scheme = o.find("://");
    return find_header(headers, "host", host) && scheme != std::string::npos &&
           o.substr(scheme + 3) == std_of(host);
  }
  return origin_of(std_of(origin)) == own;
}

// Whether a text holds nothing but blanks.
bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool field(map<string, string>* q, const char* name, std::string& out) {
  string v;
  if (!q->find(name, v)) return false;
  out = std_of(v);
  return true;
}

// A lobby game's time for each side: 10 seconds to 3 hours.
const long lobby_min_seconds = 10;
const long lobby_max_seconds = 3 * 60 * 60;

// The whole seconds of a time given in minutes ("5", "0.5", "2.25": digits,
// with at most three after a point); false for anything else or a time
// outside the lobby's range.
bool lobby_seconds(const std::string& minutes, long& seconds) {
  size_t point = minutes.find('.');
  std::string whole = minutes.substr(0, point);
  std::string part = point == std::string::npos ? "" : minutes.substr(point + 1);
  if (whole.empty() || whole.size() > 6 || part.size() > 3 ||
      (point != std::string::npos && part.empty()))
    return false;
  for (char c : whole + part)
    if (c < '0' || c > '9') return false;
  long thousandths = std::stol(whole) * 1000;
  if (!part.empty()) thousandths += std::stol(part + std::string(3 - part.size(), '0'));
  long ms = thousandths * 60;
  seconds = ms / 1000;
  return ms >= lobby_min_seconds * 1000 && ms <= lobby_max_seconds * 1000;
}

}  // namespace

game* top_node::game_numbered(const string& number) const {
  return registry_->numbered(std_of(number));
}

void top_node::open_games_page(byte_buffer& html, map<string, string>* q,
                               const std::string& play) {
  // Two lists, each newest first by the same place (when listed, then the
  // game's number), merged a page at a time: the link to older games
  // names the last place shown, and the next page, whichever shard serves
  // it, starts below it in both. Alone, the other list is empty.
  listing_place before = listing_place::top();
  string text;
  bool paged = q && q->find("before", text) && before.read(std_of(text));
  static const array<lobby_share::entry*> none;
  const array<lobby_share::entry*>& others = share_ ? share_->others() : none;
  lobby_share::entry* const* first_other = std::partition_point(
      others.data(), others.data() + others.length(),
      [&](const lobby_share::entry* x) { return !(x->place < before); });
  int o = static_cast<int>(first_other - others.data());
  if (share_ && !share_->complete())
    html << "<p class=\"notice\" role=\"status\">The list of open games may "
            "be incomplete: some of the site's servers cannot be asked for "
            "theirs just now.</p>\n";
  int waiting = listing_->count() + others.length();
  if (waiting == 0) {
    html << "<p>No game is waiting for an opponent.</p>\n";
    return;
  }
  html << "<p>" << waiting << (waiting == 1 ? " game is" : " games are")
       << " waiting for an opponent, the newest first.</p>\n";
  open_list::entry* e = listing_->newest_before(before);
  listing_place last = before;
  html << "<ul class=\"open-games\">\n";
  for (int shown = 0; (e || o < others.length()) && shown < lobby_page_size;
       shown++) {
    bool local =
        e && (o >= others.length() || others[o]->place < e->place);
    string key = local ? e->key : others[o]->key;
    int pn = local ? e->pn : others[o]->pn;
    string name =
        local ? e->g->get_player(1 - e->pn)->get_name() : others[o]->name;
    std::string control =
        local ? time_control_text(*e->g) : std_of(others[o]->control);
    // One click joins: the game's own address for its live actions (the
    // proxy routes another shard's by its number).
    html << "<li><a class=\"button join\" data-api=\""
         << std_of(html_escape(url_path(base_uri()) + key)) << "/api/\" href=\"" << play << "/"
         << std_of(html_escape(key)) << "\">Play "
         << (pn == 0 ? "white" : "black") << " against "
         << std_of(html_escape(name)) << "</a>";
    if (!control.empty())
      html << " <span class=\"control\">"
           << std_of(html_escape(str_of(control))) << "</span>";
    html << "</li>\n";
    if (local) {
      last = e->place;
      e = e->next_older();
    } else {
      last = others[o]->place;
      o++;
    }
  }
  html << "</ul>\n<p class=\"pages\">";
  if (paged) html << "<a href=\"" << play << "\">Newest games</a> ";
  if (e || o < others.length())
    html << "<a href=\"" << play << "?before=" << last.text()
         << "\">Older games</a>";
  html << "</p>\n";
}

namespace {

// Why the lobby's form made no game, in the lobby's words.
std::string not_started_text(creation_refusal why, const game_order& order) {
  switch (why) {
    case creation_refusal::bad_name:
      return name_refusal(order.name);
    case creation_refusal::bad_level:
      return "Choose a level of " + std::to_string(min_level) + " to " +
             std::to_string(max_level) + ".";
    case creation_refusal::no_side_to_move:
      return "The board file could not be read, or names no side to move.";
    case creation_refusal::unreadable_times:
      return "The board file's clocks could not be read.";
    case creation_refusal::bad_board:
      return "The board file's position could not be read.";
    case creation_refusal::times_not_positive:
      return times_not_positive_text;
    default:
      return times_too_large_text;
  }
}

int not_started_status(creation_refusal why) {
  return why == creation_refusal::unreadable_times ||
                 why == creation_refusal::bad_board
             ? status_internal_error
             : status_bad_request;
}

}  // namespace

http_response* top_node::play(string uri, request* req) {
  std::string root = std_of(url_path(base_uri()));
  std::string play = root + "play";
  std::string assets = std_of(asset_base_);
  string word = first_component(extract_pathname(uri));

  if (word.length() == 0) {
    // The lobby.
    byte_buffer html;
    html << page_head("Play antichess", assets, "lobby.js") << "<body>\n"
         << site_header(play, games_address()) << "<main class=\"lobby\">\n"
         << "<h1>Play antichess</h1>\n<p class=\"lead\">Captures are "
            "compulsory; you win by running out of moves, for instance by "
            "losing every piece.</p>\n"
         << "<form id=\"new-game\" class=\"card\" method=\"post\" action=\""
         << play
         << "/new\" aria-labelledby=\"new-heading\">\n"
            "<h2 id=\"new-heading\">New game</h2>\n"
            "<p class=\"field\"><label for=\"name\">Your name</label>\n"
            "<input id=\"name\" name=\"name\" value=\"Player\" "
            "maxlength=\"64\" required autocomplete=\"nickname\"></p>\n"
            "<fieldset><legend>Opponent</legend>\n"
         << radio("opponent", "computer", "Computer", true)
         << radio("opponent", "person", "A person (invite by link)", false)
         << "</fieldset>\n"
         // The choices first, then the times, each of which starts the game
         // with them.
         << level_choice()
         << "<fieldset><legend>Your side</legend>\n"
         << radio("side", "white", "White", true)
         << radio("side", "black", "Black", false)
         << radio("side", "random", "Random", false)
         << "</fieldset>\n"
         << time_grid()
         << "<input type=\"hidden\" name=\"increment\" "
            "id=\"increment\" value=\"0\">\n"
            "<details class=\"position\" id=\"position\"><summary>Start "
            "from a position</summary>\n"
            "<p class=\"field\"><label for=\"fen\">Paste a position "
            "(FEN)</label>\n<textarea id=\"fen\" name=\"fen\" rows=\"2\" "
            "spellcheck=\"false\" autocomplete=\"off\" "
            "placeholder=\"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - "
            "0 1\"></textarea></p>\n"
            "<p class=\"field\"><label for=\"board-file\">Or open a board "
            "file from your computer</label>\n<input id=\"board-file\" "
            "type=\"file\" accept=\".brd,.txt,text/plain\">"
            "<input type=\"hidden\" name=\"board_text\" id=\"board-text\">"
            "</p>\n<p id=\"board-file-note\" class=\"hint\" "
            "aria-live=\"polite\"></p>\n"
            "<p class=\"hint\">Then choose a time above, or keep the board "
            "file's clocks: <button type=\"submit\" name=\"minutes\" "
            "value=\"file\" data-increment=\"0\">Start with the file's "
            "clocks</button></p>\n</details>\n</form>\n"
         // The open games below the form, whose choices and times come
         // first (one click starts a game with them).
         << "<section class=\"card open\" aria-labelledby=\"open-heading\">\n"
            "<h2 id=\"open-heading\">Join an open game</h2>\n";
    // Newest first, a page at a time: a page starts below the place its
    // "older" link names, found in the ordered listing without a walk over
    // the games before it.
    open_games_page(html, parse_query(extract_query(uri)), play);
    html << "</section>\n"
         << "<p class=\"classic\"><a href=\"" << root
         << "welcome\">The classic pages</a> (no scripts needed)</p>\n"
            "</main>\n</body>\n</html>\n";
    return live_page(status_ok, html.str());
  }

  if (word == "new") {
    if (!req->is_post()) return new see_other_response(string(play.c_str()));
    if (!same_site(req->headers(), base_uri()))
      return problem_page(status_forbidden, assets, play, "Not started",
                          "Games are started from this site's own pages.");
    std::string why;
    if (int status = creation_refused(req, why))
      return problem_page(status, assets, play, creation_refusal_title(status),
                          why);
    map<string, string>* f = form_fields(req);
    if (!f)
      return problem_page(status_bad_request, assets, play, "Not started",
                          "The form could not be read.");
    game_order order;
    std::string opponent, side, minutes, custom, level_text, increment;
    string load;
    f->find("name", order.name);
    field(f, "opponent", opponent);
    field(f, "side", side);
    field(f, "minutes", minutes);
    field(f, "custom", custom);
    field(f, "increment", increment);
    order.live = true;
    order.person_opponent = opponent == "person";
    if (side == "random") side = random_u64() % 2 ? "white" : "black";
    order.creator_white = side != "black";
    order.board_file = f->find("load", load) && load.length() > 0
                           ? safeify_filename(load)
                           : string(initial_board_file);
    // Against the computer, it moves by itself as soon as its turn comes.
    order.computer_moves_by_itself = true;
    if (field(f, "level", level_text) && !level_text.empty() &&
        !read_level(level_text, order.level))
      order.level = 0;  // out of range: make_game refuses it
    if (minutes == "custom") minutes = custom;
    // A position pasted in the position notation, or a board file's text
    // read from the player's own computer, in place of the usual start.
    std::string position, board_text, problem;
    field(f, "fen", position);
    field(f, "board_text", board_text);
    if (!blank(position) && !blank(board_text))
      problem = "Give either a position or a board file, not both.";
    else if (!blank(position) &&
             !board_text_of_position(position, board_text, problem))
      problem = "The position could not be read. " + problem;
    else if (!blank(position) && minutes == "file")
      problem = "A pasted position has no clocks: choose a time.";
    if (!problem.empty())
      return problem_page(status_bad_request, assets, play, "Not started",
                          problem);
    if (minutes != "file") {
      long s = 0;
      if (!lobby_seconds(minutes, s))
        return problem_page(status_bad_request, assets, play, "Not started",
                            "Choose a time of 10 seconds to 3 hours (0.17 to "
                            "180 minutes).");
      order.white_time_given = order.black_time_given = true;
      order.white_ms = order.black_ms = s * 1000;
    }
    // Whole seconds added a move; none when the field is left out.
    if (!blank(increment)) {
      std::string t = increment;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      while (!t.empty() && t.front() == ' ') t.erase(0, 1);
      if (t.empty() || t.size() > 2 ||
          t.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(t) > game::max_increment_s)
        return problem_page(status_bad_request, assets, play, "Not started",
                            "Choose an increment of 0 to " +
                                std::to_string(game::max_increment_s) +
                                " seconds a move.");
      order.increment_ms = std::stol(t) * 1000L;
    }
    game* g = nullptr;
    bool uploaded = !blank(board_text);
    if (uploaded) {
      order.board_text_given = true;
      order.board_text = board_text;
    }
    creation_refusal refused = make_game(order, g);
    if (refused != creation_refusal::none)
      // A board the player sent that does not read is the request's fault.
      return problem_page(
          uploaded ? status_bad_request : not_started_status(refused), assets,
          play, "Not started", not_started_text(refused, order));
    note_creation(req);
    int seat = order.creator_white ? 0 : 1;
    http_response* r =
        new see_other_response(string((play + "/").c_str()) + last_component(g->uri()));
    hand_key(r, *g, seat, g->grant_seat(seat));
    if (order.person_opponent)
      hand_key(r, *g, 1 - seat, g->grant_seat(1 - seat));
    return r;
  }

  // The game screen: of a game being played, or of a finished one kept in
  // the archive (its moves to step through, nothing to change).
  std::string games = games_address();
  game* g = game_numbered(word);
  bool archived = false;
  std::string number_asked;
  if (!g && archive_ && archived_target(uri, number_asked)) {
    web_node* node = nullptr;
    archived_games::outcome o = archive_->look(number_asked, g, node);
    archived = o == archived_games::outcome::found;
    if (o != archived_games::outcome::found &&
        o != archived_games::outcome::none) {
      bool broken = o == archived_games::outcome::broken;
      bool arriving = o == archived_games::outcome::arriving;
      return problem_page(
          broken ? status_internal_error : status_service_unavailable, assets,
          play,
          broken     ? "Game unreadable"
          : arriving ? "Not archived yet"
                     : "Archive out of reach",
          broken     ? "This finished game is in the archive, but its record "
                       "could not be read back into the game."
          : arriving ? archive_arriving_text
                     : archive_unreachable_text,
          games, broken ? 0 : archived_games::retry_after_s);
    }
  }
  if (!g)
    return problem_page(
        status_not_found, assets, play, "No such game",
        "There is no game " + std_of(word) +
            (archive_ ? "." : " (finished games are let go after a while)."),
        games);
  std::string number = std_of(last_component(g->uri()));
  std::string api = std_of(url_path(g->uri())) + "api/";
  byte_buffer html;
  html << page_head("Antichess game " + number, assets, "play.js")
       << "<body class=\"game-page\">\n" << site_header(play, games)
       << "<main class=\"game\" id=\"game\" data-api=\"" << esc(api)
       << "\" data-play=\"" << esc(play) << "\" data-number=\"" << esc(number)
       << "\"" << (archived ? " data-archived=\"true\"" : "")
       << ">\n<h1 class=\"sr-only\">Antichess game</h1>\n"
          "<section class=\"board-area\" id=\"board-area\" aria-label=\"Board\">\n"
          "<div class=\"bar\" id=\"bar-top\"><span class=\"who\"></span>"
          "<span class=\"count\"></span>"
          "<span class=\"clock\" role=\"timer\" aria-live=\"off\"></span></div>\n"
          "<div class=\"board\" id=\"board\" aria-label=\"Chess board\" "
          "role=\"group\"></div>\n"
          "<div class=\"bar\" id=\"bar-bottom\"><span class=\"who\"></span>"
          "<span class=\"count\"></span>"
          "<span class=\"clock\" role=\"timer\" aria-live=\"off\"></span></div>\n"
          "</section>\n<aside class=\"panel\" id=\"panel\">\n"
          "<p id=\"status\" class=\"status\">Loading the game...</p>\n"
          "<p id=\"control\" class=\"hint\"></p>\n"
          "<p id=\"notice\" class=\"notice\" role=\"alert\"></p>\n"
          "<div id=\"announce\" class=\"sr-only\" aria-live=\"polite\"></div>\n"
          "<div id=\"result\" class=\"result\" hidden>\n<p id=\"result-text\" "
          "class=\"result-text\"></p>\n<p class=\"actions\"><a class=\"button\" "
          "href=\""
       << play
       << "\">New game</a>\n<button type=\"button\" id=\"rematch\">"
          "Rematch</button></p>\n<p id=\"rematch-text\" hidden></p>\n"
          "<p id=\"rematch-answer\" class=\"actions\" hidden><button "
          "type=\"button\" id=\"rematch-accept\">Accept rematch</button> "
          "<button type=\"button\" id=\"rematch-decline\">Decline</button>"
          "</p>\n</div>\n"
          "<div id=\"invite\" class=\"invite\" hidden>\n<label "
          "for=\"invite-link\">Invitation link for your opponent</label>\n"
          "<div class=\"row\"><input id=\"invite-link\" readonly>"
          "<button type=\"button\" id=\"copy-invite\">Copy</button></div>\n"
          "</div>\n"
          "<form id=\"join\" class=\"join\" hidden>\n<label for=\"join-name\">"
          "Your name</label>\n<div class=\"row\"><input id=\"join-name\" "
          "maxlength=\"64\" value=\"Player\" required autocomplete=\"nickname\">"
          "<button type=\"submit\" id=\"join-button\">Join</button></div>\n"
          "</form>\n"
          "<section class=\"moves-box\" aria-labelledby=\"moves-heading\">\n"
          "<div class=\"moves-head\"><h2 id=\"moves-heading\">Moves</h2>"
          "<a id=\"pgn\" href=\""
       << esc(g->uri()) << "game.pgn\" download=\"antichess-" << esc(number)
       << ".pgn\">Download (PGN)</a></div>\n"
          "<div id=\"moves-scroll\" class=\"moves-scroll\" tabindex=\"0\" "
          "role=\"region\" aria-label=\"Move list\" "
          "aria-describedby=\"moves-help\"><ol id=\"moves\" "
          "class=\"moves\"></ol></div>\n"
          "<p id=\"moves-help\" class=\"hint\">Click a move, or use the "
          "Left, Right, Home and End keys here, to see its position.</p>\n"
          "<p id=\"review\" class=\"review\" hidden><span id=\"review-text\">"
          "</span> <button type=\"button\" id=\"back-live\">Back to the "
          "game</button></p>\n</section>\n"
          "<div class=\"controls\">\n<button type=\"button\" id=\"flip\">Flip "
          "board</button>\n<button type=\"button\" id=\"mute\" "
          "aria-pressed=\"false\">Mute</button>\n<button type=\"button\" "
          "id=\"resign\" hidden>Resign</button>\n<button type=\"button\" "
          "id=\"abort\" hidden>Abort game</button>\n</div>\n"
          "<details class=\"settings\"><summary>Settings</summary>\n"
          "<p class=\"field\"><label for=\"board-size\">Board size</label> "
          "<input type=\"range\" id=\"board-size\" min=\"40\" max=\"100\" "
          "step=\"5\" value=\"100\"></p>\n"
          "<p class=\"toggle\" id=\"computer-box\" hidden><input "
          "type=\"checkbox\" id=\"computer-moves\"> <label "
          "for=\"computer-moves\">Computer moves by itself</label></p>\n"
          "<p class=\"field\" id=\"level-box\" hidden><label "
          "for=\"computer-level\">Computer's level</label> <select "
          "id=\"computer-level\">"
       << level_options()
       << "</select></p>\n"
          "<form id=\"rename\" class=\"rename\" hidden>\n<label "
          "for=\"rename-name\">Your name</label>\n<div class=\"row\"><input "
          "id=\"rename-name\" maxlength=\"64\" required "
          "autocomplete=\"nickname\"><button type=\"submit\">Change "
          "name</button></div>\n</form>\n</details>\n"
          "<ul id=\"messages\" class=\"messages\" aria-label=\"Messages\"></ul>\n"
          "<p class=\"leave-row\"><button type=\"button\" id=\"leave\" "
          "hidden>Leave game</button></p>\n"
          "</aside>\n</main>\n"
          "<dialog id=\"confirm-resign\" aria-labelledby=\"confirm-heading\">"
          "\n<form method=\"dialog\">\n<h2 id=\"confirm-heading\">Resign this "
          "game?</h2>\n<p>Your opponent wins.</p>\n<p class=\"actions\">"
          "<button value=\"yes\" id=\"resign-yes\">Resign</button> <button "
          "value=\"no\" autofocus>Keep playing</button></p>\n</form>\n"
          "</dialog>\n"
          "<dialog id=\"confirm-leave\" aria-labelledby=\"leave-heading\">"
          "\n<form method=\"dialog\">\n<h2 id=\"leave-heading\">Leave this "
          "game?</h2>\n<p>Your seat will be open for anyone to take; the game "
          "goes on.</p>\n<p class=\"actions\"><button value=\"yes\" "
          "id=\"leave-yes\">Leave game</button> <button value=\"no\" "
          "autofocus>Stay</button></p>\n</form>\n</dialog>\n"
          "<form id=\"rematch-form\" method=\"post\" action=\""
       << play
       << "/new\" hidden>\n<input type=\"hidden\" name=\"name\">"
          "<input type=\"hidden\" name=\"opponent\"><input type=\"hidden\" "
          "name=\"side\"><input type=\"hidden\" name=\"level\"><input "
          "type=\"hidden\" name=\"minutes\" "
          "value=\"custom\"><input type=\"hidden\" name=\"custom\"><input "
          "type=\"hidden\" name=\"increment\">\n</form>\n"
          "<noscript><p class=\"narrow\">This screen needs scripts. <a href=\""
       << esc(g->uri())
       << "show\">The classic game page</a> works without.</p></noscript>\n"
          "</body>\n</html>\n";
  return live_page(status_ok, html.str());
}
