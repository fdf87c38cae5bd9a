// The live pages under /play: the lobby with its forms, starting a game
// from them (a POST answered with a redirect to the game screen, so that a
// reload repeats nothing), and the game screen, whose scripts use the
// game's JSON interface.
#include <climits>
#include <ostream>
#include <sstream>
#include <string>

#include "cookies.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "human_player.h"
#include "machine_player.h"
#include "play.h"
#include "random_source.h"
#include "request_head.h"
#include "request.h"
#include "request_number.h"
#include "board_file.h"
#include "player.h"
#include "top_node.h"
#include "url_ops.h"

namespace {

// Open games the lobby shows on a page.
const int lobby_page = 20;

// A live page: HTML that is never kept (it shows a game as it is now).
http_response* live_page(int status, const std::string& html) {
  return new fixed_response(status, "text/html; charset=utf-8",
                            str_of(html),
                            "no-store");
}

// Both overloads end in html_escape; the std::string one converts first. Titles, reasons, player
// names and game keys pass through here before they are joined into the page.
std::string esc(const string& s) { return std_of(html_escape(s)); }
std::string esc(const std::string& s) {
  return esc(str_of(s));
}

// Writes the page up to the end of the head and leaves the body to the caller. The title is
// escaped here, so callers pass plain text; assets must end in a slash, because file names follow
// it directly.
std::string page_head(const std::string& title, const std::string& assets,
                      const std::string& script) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"color-scheme\" content=\"light "
      "dark\">\n<title>" +
      esc(title) + "</title>\n<link rel=\"stylesheet\" href=\"" + assets +
      "play.css\">\n";
  if (!script.empty())
    h += "<script type=\"module\" src=\"" + assets + script + "\"></script>\n";
  return h + "</head>\n";
}

std::string site_header(const std::string& play) {
  return "<header class=\"site\"><a class=\"brand\" href=\"" + play +
         "\">Antichess</a><nav aria-label=\"Site\"><a href=\"" + play +
         "\">Lobby</a></nav></header>\n";
}

// A page that says what went wrong, with the way back to the lobby.
http_response* problem_page(int status, const std::string& assets,
                            const std::string& play, const std::string& title,
                            const std::string& why) {
  std::string html = page_head(title, assets, "") + "<body>\n" +
                     site_header(play) + "<main class=\"narrow\">\n<h1>" +
                     esc(title) + "</h1>\n<p role=\"alert\">" + esc(why) +
                     "</p>\n<p><a class=\"button\" href=\"" + play +
                     "\">Back to the lobby</a></p>\n</main>\n</body>\n</html>\n";
  return live_page(status, html);
}

// The fields of the lobby's forms: side, opponent, name.
std::string radio(const char* name, const char* value, const char* label,
                  bool checked) {
  // The id joins name and value, so side and white give side-white. with_prefix looks for exactly
  // such beginnings, so a further radio group used in both forms needs its name in that list too.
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

// The computer's level, min_level (the gentlest) to max_level.
std::string level_field(const std::string& id, int chosen) {
  return "<p class=\"field\"><label for=\"" + id +
         "\">Computer's level</label>\n<select id=\"" + id +
         "\" name=\"level\">" + level_options(chosen) + "</select></p>\n";
}

// The fields both lobby forms share. prefix goes only into the ids of the name and level inputs;
// the radio ids stay bare, and the caller has them prefixed by running the result through
// with_prefix.
std::string player_fields(const std::string& prefix) {
  return "<p class=\"field\"><label for=\"" + prefix +
         "name\">Your name</label>\n<input id=\"" + prefix +
         "name\" name=\"name\" value=\"Player\" maxlength=\"64\" required "
         "autocomplete=\"nickname\"></p>\n"
         "<fieldset><legend>Opponent</legend>\n" +
         radio("opponent", "computer", "Computer", true) +
         radio("opponent", "person", "A person (invite by link)", false) +
         "</fieldset>\n<fieldset><legend>Your side</legend>\n" +
         radio("side", "white", "White", true) +
         radio("side", "black", "Black", false) +
         radio("side", "random", "Random", false) + "</fieldset>\n" +
         level_field(prefix + "level", 1);
}

// The radio ids must differ between the two forms.
std::string with_prefix(std::string html, const std::string& prefix) {
  // Each pattern starts at the attribute name and runs past the dash, so name="side" and the ids
  // that player_fields has already prefixed do not match.
  for (const char* word : {"id=\"opponent-", "for=\"opponent-", "id=\"side-",
                           "for=\"side-"}) {
    std::string w = word, to = w.substr(0, w.size() - 0);
    size_t at = 0;
    // The prefix goes in right after the opening quote: with new- the pattern id="side- becomes
    // id="new-side-. The for attributes change the same way, which keeps each label tied to its
    // own input.
    to.insert(to.find('"') + 1, prefix);
    while ((at = html.find(w, at)) != std::string::npos) {
      html.replace(at, w.size(), to);
      at += to.size();
    }
  }
  return html;
}

// Form fields of a urlencoded body ('+' for a blank), or null.
map<string, string>* form_fields(request* req) {
  std::string b = std_of(req->body());
  // The plus signs are turned on the undecoded body. A plus the visitor typed arrives as %2B and
  // is not touched here; turned after decoding, it would be lost as a blank.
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
    // Host carries no scheme, so the part of Origin behind :// is compared, port included. An
    // Origin without ://, or a request without Host, is refused.
    size_t scheme = o.find("://");
    return find_header(headers, "host", host) && scheme != std::string::npos &&
           o.substr(scheme + 3) == std_of(host);
  }
  // Both sides have been through origin_of, so letter case and a written default port make no
  // difference. The Origin null that browsers send for an opaque origin comes out empty, and own
  // is not empty here, so it is refused.
  return origin_of(std_of(origin)) == own;
}

// Leaves out as it was when the field is missing and returns false, so a caller may test the
// result or rely on the value it set before. A field sent empty counts as found.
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
  // Six digits at most keep stol in range and the products small: 999999.999 minutes come to
  // 59999999940 ms, which a 64-bit long holds. Both .5 and 5. are refused, since digits are needed
  // on each side of a point.
  if (whole.empty() || whole.size() > 6 || part.size() > 3 ||
      (point != std::string::npos && part.empty()))
    return false;
  // stol would accept a sign or leading blanks and stop at the first other character, so
  // everything but digits is refused first. This also catches a second point: 1.2.3 splits into 1
  // and 2.3.
  for (char c : whole + part)
    if (c < '0' || c > '9') return false;
  long thousandths = std::stol(whole) * 1000;
  // The digits behind the point are filled up to three, so the 25 in 2.25 becomes 250. That makes
  // 2250 thousandths, 135000 ms and 135 seconds. A thousandth of a minute is exactly 60 ms, so
  // nothing is lost before the division.
  if (!part.empty()) thousandths += std::stol(part + std::string(3 - part.size(), '0'));
  long ms = thousandths * 60;
  // Part seconds are cut off: 0.17 minutes are 10200 ms and give 10 seconds. The range is tested
  // on ms, before the cut, so 180.001 minutes (10800060 ms) are refused though they would cut to
  // 10800 seconds.
  seconds = ms / 1000;
  return ms >= lobby_min_seconds * 1000 && ms <= lobby_max_seconds * 1000;
}

}  // namespace

// children holds web nodes in general, so a word may name one that is not a game. The dynamic_cast
// turns that into null as well, and callers need only one test.
game* top_node::game_numbered(const string& number) const {
  web_node* child;
  if (!children->find(number, child)) return nullptr;
  return dynamic_cast<game*>(child);
}

namespace {

// Why the lobby's form made no game, in the lobby's words.
std::string not_started_text(creation_refusal why, const game_order& order) {
  switch (why) {
    case creation_refusal::bad_name:
      return order.name.length() == 0 ? "A name is needed."
                                       : name_fault(order.name);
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
      return "Starting times must be greater than zero.";
    default:
      return "Starting times must fit in 2147483647 milliseconds (2147483 "
             "seconds).";
  }
}

// Clocks or a position that cannot be read are put down to the server's board file and give 500.
// The other refusals give 400, among them no_side_to_move, which also stands for a file that could
// not be read at all.
int not_started_status(creation_refusal why) {
  return why == creation_refusal::unreadable_times ||
                 why == creation_refusal::bad_board
             ? status_internal_error
             : status_bad_request;
}

}  // namespace

// Answers the address behind /play by its first word: none gives the lobby, new takes the form,
// and anything else is looked up as a game number. The first two branches return in every case, so
// the game screen's code runs only for the third.
http_response* top_node::play(string uri, request* req) {
  std::string root = std_of(url_path(base_uri()));
  std::string play = root + "play";
  std::string assets = std_of(asset_base_);
  string word = first_component(extract_pathname(uri));

  if (word.length() == 0) {
    // The lobby.
    std::ostringstream html;
    html << page_head("Play antichess", assets, "") << "<body>\n"
         << site_header(play) << "<main class=\"lobby\">\n"
         << "<h1>Play antichess</h1>\n<p class=\"lead\">Captures are "
            "compulsory; you win by running out of moves, for instance by "
            "losing every piece.</p>\n"
         << "<section class=\"card\" aria-labelledby=\"new-heading\">\n"
            "<h2 id=\"new-heading\">New game</h2>\n<form method=\"post\" "
            "action=\""
         << play << "/new\">\n"
         << with_prefix(player_fields("new-"), "new-")
         << "<fieldset><legend>Time for each side</legend>\n"
            "<div class=\"times\">\n";
    // The submit buttons of a form share the name minutes, and the browser sends only the one
    // pressed. Its value is a number, custom for the time typed beside it, or file in the second
    // form; the POST branch tells the cases apart by it.
    for (int minutes : {1, 3, 5, 10, 30})
      html << "<button type=\"submit\" name=\"minutes\" value=\"" << minutes
           << "\">" << minutes << " min</button>\n";
    html << "</div>\n<p class=\"field inline\"><label "
            "for=\"new-custom\">Other (minutes)</label>\n<input "
            "id=\"new-custom\" name=\"custom\" type=\"number\" min=\"0.17\" "
            "max=\"180\" step=\"any\" inputmode=\"decimal\">\n<button type=\"submit\" "
            "name=\"minutes\" value=\"custom\">Start</button></p>\n"
            "</fieldset>\n</form>\n</section>\n"
         << "<section class=\"card\" aria-labelledby=\"load-heading\">\n"
            "<h2 id=\"load-heading\">Load a saved board</h2>\n<form "
            "method=\"post\" action=\""
         << play << "/new\">\n<p class=\"field\"><label for=\"load-file\">"
                    "Board file</label>\n<input id=\"load-file\" "
                    "name=\"load\" required></p>\n"
         << with_prefix(player_fields("load-"), "load-")
         << "<p><button type=\"submit\" name=\"minutes\" "
            "value=\"file\">Load and play</button> <span class=\"hint\">with "
            "the clocks the file records</span></p>\n</form>\n</section>\n"
         << "<section class=\"card\" aria-labelledby=\"open-heading\">\n"
            "<h2 id=\"open-heading\">Join an open game</h2>\n";
    // Newest first, a page at a time: a page starts below the listing
    // number its "older" link names, found in the ordered listing without
    // a walk over the games before it.
    long before = LONG_MAX;
    map<string, string>* q = parse_query(extract_query(uri));
    string before_text;
    // A before that is missing, zero or negative leaves LONG_MAX, which means the first page. The
    // test further down for the link to the newest games relies on the same value.
    if (q && q->find("before", before_text) && leading_decimal(before_text) > 0)
      before = leading_decimal(before_text);
    int waiting = listing_->count();
    if (waiting == 0) {
      html << "<p>No game is waiting for an opponent.</p>\n";
    } else {
      html << "<p>" << waiting
           << (waiting == 1 ? " game is" : " games are")
           << " waiting for an opponent, the newest first.</p>\n";
      open_list::entry* e = listing_->newest_before(before);
      long last = 0;
      html << "<ul class=\"open-games\">\n";
      // The loop leaves e at the first entry not shown, or null at the end of the list, and that
      // decides whether an older link is written. With games listed 1 to 45 the first page shows
      // 45 to 26, last is 26, and before=26 starts the next page at 25.
      for (int shown = 0; e && shown < lobby_page; shown++) {
        // pn is the free seat, 0 for white, and the waiting player sits in the other one. With pn
        // 1 the line offers black against the name in seat 0.
        html << "<li><a href=\"" << play << "/" << esc(e->key) << "\">Play "
             << (e->pn == 0 ? "white" : "black") << " against "
             << esc(e->g->get_player(1 - e->pn)->get_name()) << "</a></li>\n";
        last = e->listed;
        e = e->next_older();
      }
      html << "</ul>\n<p class=\"pages\">";
      if (before != LONG_MAX)
        html << "<a href=\"" << play << "\">Newest games</a> ";
      if (e)
        html << "<a href=\"" << play << "?before=" << last
             << "\">Older games</a>";
      html << "</p>\n";
    }
    html << "</section>\n<p class=\"classic\"><a href=\"" << root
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
    // A status of 0 means that a game may be made; any other is the status of the answer, with its
    // reason in why. note_creation below runs only once make_game has succeeded, so a form with a
    // mistake in it is not noted.
    if (int status = creation_refused(req, why))
      return problem_page(status, assets, play, creation_refusal_title(status),
                          why);
    map<string, string>* f = form_fields(req);
    if (!f)
      return problem_page(status_bad_request, assets, play, "Not started",
                          "The form could not be read.");
    game_order order;
    std::string opponent, side, minutes, custom, level_text;
    string load;
    f->find("name", order.name);
    // The results are not looked at: a missing field leaves its text empty. So a form without
    // opponent gets the computer, one without side gets white, and one without a time fails in
    // lobby_seconds.
    field(f, "opponent", opponent);
    field(f, "side", side);
    field(f, "minutes", minutes);
    field(f, "custom", custom);
    order.person_opponent = opponent == "person";
    // Random is settled here, so the rest deals with two sides only. The test below is against
    // black, which makes an unknown value count as white.
    if (side == "random") side = random_u64() % 2 ? "white" : "black";
    order.creator_white = side != "black";
    order.board_file = f->find("load", load) && load.length() > 0
                           ? safeify_filename(load)
                           : string(initial_board_file);
    // Against the computer, it moves by itself as soon as its turn comes.
    order.computer_moves_by_itself = true;
    // A missing or empty level keeps the one order was created with. One that cannot be read is
    // not replaced silently but set to a value make_game turns down, so the visitor learns of it.
    if (field(f, "level", level_text) && !level_text.empty() &&
        !read_level(level_text, order.level))
      order.level = 0;  // out of range: make_game refuses it
    if (minutes == "custom") minutes = custom;
    if (minutes != "file") {
      long s = 0;
      if (!lobby_seconds(minutes, s))
        return problem_page(status_bad_request, assets, play, "Not started",
                            "Choose a time of 10 seconds to 3 hours (0.17 to "
                            "180 minutes).");
      order.white_time_given = order.black_time_given = true;
      order.white_ms = order.black_ms = s * 1000;
    }
    game* g = nullptr;
    creation_refusal refused = make_game(order, g);
    if (refused != creation_refusal::none)
      return problem_page(not_started_status(refused), assets, play,
                          "Not started", not_started_text(refused, order));
    note_creation(req);
    int seat = order.creator_white ? 0 : 1;
    // The address is play, a slash and the number from the game's own uri. The answer is built
    // before the seat is granted because grant_seat takes it as an argument.
    http_response* r =
        new see_other_response(string((play + "/").c_str()) + last_component(g->uri()));
    g->grant_seat(seat, r);
    if (order.person_opponent) g->grant_seat(1 - seat, r);
    return r;
  }

  // The game screen.
  game* g = game_numbered(word);
  if (!g)
    return problem_page(status_not_found, assets, play, "No such game",
                        "There is no game " + std_of(word) +
                            " (finished games are let go after a while).");
  // Number and api address come from the game's own uri, not from the request. That uri must end
  // in a slash, since api/ here and show further down are joined to it directly.
  std::string number = std_of(last_component(g->uri()));
  std::string api = std_of(url_path(g->uri())) + "api/";
  std::ostringstream html;
  // The request is not consulted here, so each visitor gets the same frame whatever seat they
  // hold. Position, names and clocks are not in it, and parts that suit only some visitors, such
  // as join and resign, start hidden. The rematch form posts the lobby's field names with minutes
  // fixed to custom, so its time is read like one typed in the lobby.
  html << page_head("Antichess game " + number, assets, "play.js")
       << "<body class=\"game-page\">\n" << site_header(play)
       << "<main class=\"game\" id=\"game\" data-api=\"" << esc(api)
       << "\" data-play=\"" << esc(play) << "\" data-number=\"" << esc(number)
       << "\">\n<h1 class=\"sr-only\">Antichess game</h1>\n"
          "<section class=\"board-area\" aria-label=\"Board\">\n"
          "<div class=\"bar\" id=\"bar-top\"><span class=\"who\"></span>"
          "<span class=\"clock\" role=\"timer\" aria-live=\"off\"></span></div>\n"
          "<div class=\"board\" id=\"board\" aria-label=\"Chess board\" "
          "role=\"group\"></div>\n"
          "<div class=\"bar\" id=\"bar-bottom\"><span class=\"who\"></span>"
          "<span class=\"clock\" role=\"timer\" aria-live=\"off\"></span></div>\n"
          "</section>\n<aside class=\"panel\">\n"
          "<p id=\"status\" class=\"status\">Loading the game...</p>\n"
          "<p id=\"notice\" class=\"notice\" role=\"alert\"></p>\n"
          "<div id=\"announce\" class=\"sr-only\" aria-live=\"polite\"></div>\n"
          "<div id=\"result\" class=\"result\" hidden>\n<p id=\"result-text\" "
          "class=\"result-text\"></p>\n<p class=\"actions\"><a class=\"button\" "
          "href=\""
       << play
       << "\">New game</a>\n<button type=\"button\" id=\"rematch\">"
          "Rematch</button></p>\n</div>\n"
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
          "<h2 id=\"moves-heading\">Moves</h2>\n<ol id=\"moves\" "
          "class=\"moves\"></ol>\n</section>\n"
          "<div class=\"controls\">\n<button type=\"button\" id=\"flip\">Flip "
          "board</button>\n<button type=\"button\" id=\"resign\" "
          "hidden>Resign</button>\n<button type=\"button\" id=\"leave\" "
          "hidden>Leave game</button>\n</div>\n"
          "<p class=\"toggle\"><input type=\"checkbox\" id=\"sound\"> <label "
          "for=\"sound\">Move sound</label></p>\n"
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
          "name</button></div>\n</form>\n"
          "<ul id=\"messages\" class=\"messages\" aria-label=\"Messages\"></ul>\n"
          "</aside>\n</main>\n"
          "<dialog id=\"confirm-resign\" aria-labelledby=\"confirm-heading\">"
          "\n<form method=\"dialog\">\n<h2 id=\"confirm-heading\">Resign this "
          "game?</h2>\n<p>Your opponent wins.</p>\n<p class=\"actions\">"
          "<button value=\"yes\" id=\"resign-yes\">Resign</button> <button "
          "value=\"no\" autofocus>Keep playing</button></p>\n</form>\n"
          "</dialog>\n"
          "<form id=\"rematch-form\" method=\"post\" action=\""
       << play
       << "/new\" hidden>\n<input type=\"hidden\" name=\"name\">"
          "<input type=\"hidden\" name=\"opponent\"><input type=\"hidden\" "
          "name=\"side\"><input type=\"hidden\" name=\"level\"><input "
          "type=\"hidden\" name=\"minutes\" "
          "value=\"custom\"><input type=\"hidden\" name=\"custom\">\n</form>\n"
          "<noscript><p class=\"narrow\">This screen needs scripts. <a href=\""
       << esc(g->uri())
       << "show\">The classic game page</a> works without.</p></noscript>\n"
          "</body>\n</html>\n";
  return live_page(status_ok, html.str());
}
