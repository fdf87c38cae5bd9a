// The finished games' list (/games) and export (/games.pgn): the query
// read and checked, the page written once the archive's reads lane has
// read it, and the export written a batch at a time.
#include "game_list.h"

#include <time.h>

#include <memory>
#include <utility>

#include "archive_worker.h"
#include "archived_games.h"
#include "byte_buffer.h"
#include "cookies.h"
#include "event_loop.h"
#include "live_parts.h"
#include "player.h"
#include "request.h"
#include "top_node.h"
#include "url_ops.h"

namespace {

// True for one to most ASCII digits. The length limit is what lets callers pass the text to
// std::stoi or std::stoll, which throw on numbers too large for their type.
bool digits(const std::string& text, size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. 1970-01-01 becomes year 1969: era 4, year 369 of the era, day 306 of the year, day
  // 135080 of the era. Then 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division in C++ rounds toward zero, so 399 is taken off a negative year first to round down.
  // This keeps yoe between 0 and 399, as its unsigned type needs.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before a month: 0 for March, 31
  // for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

const long long day_ms = 24LL * 3600 * 1000;

// A value of a query, percent-encoded for a link.
std::string encoded(const std::string& text) {
  // The loop takes unsigned chars, so a byte of 128 or more still gives table indexes from 0 to
  // 15. A blank becomes %20 and '+' becomes %2B. The latter matters because read_games_query takes
  // a bare '+' for a blank, so "3+2" must travel as "3%2B2".
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The filter's part of a query, for the links that keep it ("" or
// "player=Ann&result=1-0").
std::string filter_query(const games_query& q) {
  // Empty fields are left out and the order is fixed. The "before" place is not part of the
  // result: a link made from this alone starts again at the newest game, and the link to older
  // games adds its own place.
  std::string out;
  auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    out += (out.empty() ? "" : "&") + std::string(name) + "=" + encoded(value);
  };
  add("player", q.player);
  add("result", q.result);
  add("control", q.control);
  add("since", q.since);
  add("until", q.until);
  return out;
}

// A place in the newest-first order, as the "before" of a query: the end's
// milliseconds and the game's number.
std::string place_text(long long ms, const std::string& number) {
  return std::to_string(ms) + "-" + number;
}

// Reads back what place_text writes: "1700000000000-42" gives 1700000000000 and "42". Fifteen
// digits fit a long long, and a leading minus sign leaves the first part empty and is refused.
// Zero is refused too, since a before_ms of 0 stands for no place at all. The number may have been
// written even when the result is false.
bool read_place(const std::string& text, long long& ms, std::string& number) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  std::string when = text.substr(0, dash);
  number = text.substr(dash + 1);
  if (!digits(when, 15) || !digits(number, 20)) return false;
  ms = std::stoll(when);
  return ms > 0;
}

// A time control as the lobby writes it ("3+2", "1/4+0", "white 20 s+0,
// black 25 s+0"): its characters, not its sense, are checked.
bool control_text(const std::string& text) {
  // An empty text passes, meaning no filter on the control. The limit of 64 matches the maxlength
  // of the form's field.
  if (text.size() > 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == ' ' ||
          c == '+' || c == '/' || c == ':' || c == '.' || c == ','))
      return false;
  return true;
}

std::string trimmed(const std::string& text) {
  size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  size_t to = text.find_last_not_of(" \t");
  return text.substr(from, to - from + 1);
}

// "2026-12-18 10:15" (UTC) of wall-clock milliseconds, and the same for a
// <time> element.
std::string when_text(long long ms, bool machine) {
  // Seconds are cut off, not rounded. gmtime_r fills the local struct rather than a shared one,
  // and the longest result, such as "2026-12-18T10:15Z", is far shorter than the buffer.
  time_t t = static_cast<time_t>(ms / 1000);
  struct tm parts;
  gmtime_r(&t, &parts);
  char text[40];
  strftime(text, sizeof text, machine ? "%Y-%m-%dT%H:%MZ" : "%Y-%m-%d %H:%M",
           &parts);
  return text;
}

// Turns the archive's reason into the words of the Reason column. A reason not listed leaves the
// cell empty. The words are literals, so results_html writes them without esc.
const char* reason_words(const std::string& reason) {
  if (reason == "no moves") return "no moves left";
  if (reason == "time") return "time";
  if (reason == "resignation") return "resignation";
  if (reason == "aborted") return "aborted";
  if (reason == "abandoned") return "left unfinished";
  return "";
}

// Whatever is not a win for either side, "*" included, reads as no winner, so text from the
// archive is not passed through to the page.
const char* result_words(const std::string& result) {
  if (result == "1-0") return "1-0";
  if (result == "0-1") return "0-1";
  return "no winner";
}

// The site's places a page of the list links to.
struct places {
  std::string root;    // the site's path ("/")
  std::string assets;  // the assets' base
  std::string play;    // the lobby
  std::string games;   // the list
};

// The root is expected to end in a slash, because "play", "games.pgn" and a game's number are
// appended to it directly: "/" gives "/play".
places places_of(top_node& site) {
  places p;
  p.root = std_of(url_path(site.base_uri()));
  p.assets = std_of(site.image_base());
  p.play = p.root + "play";
  p.games = site.games_address();
  return p;
}

// The heading of the list: a player's games, or all of them.
std::string heading_of(const games_query& q) {
  return q.player.empty() ? "Finished games" : "Games of " + q.player;
}

// A page of the live face around main's content.
std::string whole_page(const places& p, const std::string& title,
                       const std::string& main) {
  // The main argument is put in as markup, so callers must pass text from a query or the archive
  // through esc before it gets here.
  return page_head(title, p.assets, "") + "<body>\n" +
         site_header(p.play, p.games) + "<main class=\"archive\">\n" + main +
         "</main>\n</body>\n</html>\n";
}

// The refusal of a query that does not read, or of a site without an
// archive.
http_response* list_problem(int status, const places& p,
                            const std::string& title, const std::string& why) {
  // Both the title and the reason are escaped here, so callers give plain text. The link back to
  // the list is written only when the site has an address for it.
  std::string main = "<h1>" + esc(title) + "</h1>\n<p role=\"alert\">" +
                     esc(why) + "</p>\n";
  if (!p.games.empty())
    main += "<p><a class=\"button\" href=\"" + esc(p.games) +
            "\">All finished games</a></p>\n";
  return live_page(status, whole_page(p, title, main));
}

std::string unreachable_page(const places& p) {
  return whole_page(p, "Archive out of reach",
                    "<h1>The archive cannot be reached</h1>\n"
                    "<p role=\"alert\">" +
                        std::string(archive_unreachable_text) + "</p>\n");
}

// The form that filters the list (GET), filled with the query's values.
std::string filter_form(const places& p, const games_query& q) {
  // Marks the option that equals the query's result, so the form shows the filter that is in
  // force. An empty result matches no option here and leaves "Any" as the browser's default.
  auto chosen = [&](const char* value) {
    return q.result == value ? " selected" : "";
  };
  // These are only suggestions for the text field; anything control_text accepts may be typed
  // instead.
  static const char* const controls[] = {"1+0",  "3+0",  "3+2",   "5+0",
                                         "10+0", "10+5", "15+10", "30+0"};
  std::string html =
      "<form class=\"card filters\" method=\"get\" action=\"" + esc(p.games) +
      "\" role=\"search\" aria-labelledby=\"filter-heading\">\n"
      "<h2 id=\"filter-heading\">Find games</h2>\n"
      "<div class=\"filter-fields\">\n"
      "<p class=\"field\"><label for=\"f-player\">Player's name</label>\n"
      "<input id=\"f-player\" name=\"player\" maxlength=\"64\" "
      "autocomplete=\"off\" value=\"" +
      esc(q.player) +
      "\"></p>\n"
      "<p class=\"field\"><label for=\"f-result\">Result</label>\n"
      "<select id=\"f-result\" name=\"result\">"
      "<option value=\"\">Any</option>"
      "<option value=\"1-0\"" +
      chosen("1-0") +
      ">White won (1-0)</option>"
      "<option value=\"0-1\"" +
      chosen("0-1") +
      ">Black won (0-1)</option>"
      "<option value=\"*\"" +
      chosen("*") +
      ">No winner (*)</option></select></p>\n"
      "<p class=\"field\"><label for=\"f-control\">Time control</label>\n"
      "<input id=\"f-control\" name=\"control\" list=\"f-controls\" "
      "maxlength=\"64\" autocomplete=\"off\" placeholder=\"3+2\" value=\"" +
      esc(q.control) + "\"><datalist id=\"f-controls\">";
  for (const char* c : controls)
    html += std::string("<option value=\"") + c + "\"></option>";
  html +=
      "</datalist></p>\n"
      "<p class=\"field\"><label for=\"f-since\">Ended on or after</label>\n"
      "<input id=\"f-since\" name=\"since\" type=\"date\" value=\"" +
      esc(q.since) +
      "\"></p>\n"
      "<p class=\"field\"><label for=\"f-until\">Ended on or before</label>\n"
      "<input id=\"f-until\" name=\"until\" type=\"date\" value=\"" +
      esc(q.until) +
      "\"></p>\n</div>\n"
      "<p class=\"actions\"><button type=\"submit\" class=\"primary\">Show "
      "games</button> <a href=\"" +
      esc(p.games) + "\">Clear</a></p>\n</form>\n";
  return html;
}

// A seat's name in a row: a link to the player's games, the computer's
// level beside it.
std::string seat_cell(const places& p, const std::string& name, bool computer,
                      int level) {
  // The name is encoded twice for its link: encoded makes it a query value, then esc makes the
  // whole address fit the attribute. A computer's name is not linked and shows its level instead.
  std::string cell = "<td>";
  if (computer) {
    cell += esc(name) + " <span class=\"hint\">(computer, level " +
            std::to_string(level) + ")</span>";
  } else {
    cell += "<a href=\"" + esc(p.games + "?player=" + encoded(name)) + "\">" +
            esc(name) + "</a>";
  }
  return cell + "</td>";
}

// The rows of a page and the links to the pages beside it.
std::string results_html(const places& p, const games_query& q,
                         const archive_page& page) {
  std::string html;
  std::string filters = filter_query(q);
  // An empty page does not mean the end of the list: with page.more set, the store stopped before
  // it had looked at every older game. The text then says so, and the "Older games" link below
  // lets the reader go on.
  if (page.games.empty()) {
    html += "<p>";
    html += page.more ? "None of the games looked at matches; older games may."
            : q.paged ? "No older game matches."
                      : "No finished game matches.";
    html += "</p>\n";
  } else {
    html +=
        "<div class=\"table-scroll\"><table class=\"games\">\n"
        "<caption>Newest first, " +
        std::to_string(games_page_size) +
        " a page; times in UTC</caption>\n"
        "<thead><tr><th scope=\"col\">Ended</th><th scope=\"col\">White</th>"
        "<th scope=\"col\">Black</th><th scope=\"col\">Result</th>"
        "<th scope=\"col\">Reason</th><th scope=\"col\">Control</th>"
        "<th scope=\"col\">Moves</th><th scope=\"col\">Game</th></tr></thead>"
        "\n<tbody>\n";
    for (const archived_game& g : page.games) {
      // The number is escaped once for both links. The day comes from when_text and holds only
      // digits and fixed signs, so it goes into the text and the labels as it is.
      std::string number = esc(g.number);
      std::string day = when_text(g.ended_ms, false);
      html += "<tr><td><time datetime=\"" + when_text(g.ended_ms, true) +
              "\">" + day + "</time></td>" +
              seat_cell(p, g.white, g.white_computer, g.level) +
              seat_cell(p, g.black, g.black_computer, g.level) + "<td>" +
              result_words(g.result) + "</td><td>" + reason_words(g.reason) +
              "</td><td>" + (g.control.empty() ? "-" : esc(g.control)) +
              "</td><td>" + std::to_string(g.plies) +
              "</td><td class=\"links\"><a href=\"" + esc(p.play) + "/" +
              number + "\" aria-label=\"Replay " + esc(g.white) +
              " against " + esc(g.black) + ", " + day + "\">Replay</a> " +
              "<a href=\"" + esc(p.root) + number +
              "/show\" aria-label=\"Classic page of " + esc(g.white) +
              " against " + esc(g.black) + ", " + day +
              "\">Classic page</a></td></tr>\n";
    }
    html += "</tbody>\n</table></div>\n";
  }
  // A first page with nothing older gets no links. "Newest games" keeps the filters and drops the
  // place, while "Older games" adds the place of the next page after them, as in
  // "?player=Ann&before=1700000000000-42".
  if (q.paged || page.more) {
    html += "<nav class=\"pages\" aria-label=\"Pages of the list\">";
    if (q.paged)
      html += "<a href=\"" +
              esc(p.games + (filters.empty() ? "" : "?" + filters)) +
              "\">Newest games</a> ";
    if (page.more)
      html += "<a href=\"" +
              esc(p.games + "?" + filters + (filters.empty() ? "" : "&") +
                  "before=" + place_text(page.next_ms, page.next_number)) +
              "\">Older games</a>";
    html += "</nav>\n";
  }
  return html;
}

// What the reads lane read of a page: plain values only.
struct page_read {
  // Filled by the task on the reads lane and read later by list_reply on the loop; the two share
  // it through a shared_ptr. It starts as not ok, so a task that never fills it counts as a failed
  // read.
  bool ok = false;
  std::string why;
  archive_page page;
};

// The list's answer: held until its page is read (or for as long as a
// look-up of a number waits), then written whole; 503 when the archive
// could not be read in time.
class list_response : public http_response {
 public:
  // Everything that does not depend on the read is written here: the page for a failed read, and
  // the part of the good page that comes before the results. The initialiser puts only the form in
  // before_; the body then wraps the head and heading around it and opens the results section,
  // which arrived closes.
  list_response(const places& p, const games_query& q)
      : before_(str_of(filter_form(p, q))),
        unreachable_(str_of(unreachable_page(p))),
        deadline_ms_(monotonic_ms() + archived_games::lookup_wait_ms) {
    std::string title = heading_of(q);
    std::string top = "<h1>" + esc(title) + "</h1>\n";
    std::string filters = filter_query(q);
    // The download link keeps the filters but carries no place, since an export starts from the
    // newest game whichever page of the list it is asked from.
    std::string pgn = p.root + "games.pgn" + (filters.empty() ? "" : "?" + filters);
    std::string download =
        q.player.empty() ? "Download these games (PGN)"
                         : "Download the games of " + q.player + " (PGN)";
    top += "<p class=\"lead\"><a href=\"" + esc(pgn) + "\" download>" +
           esc(download) + "</a></p>\n";
    before_ = str_of(page_head(title, p.assets, "") + "<body>\n" +
                     site_header(p.play, p.games) +
                     "<main class=\"archive\">\n" + top) +
              before_ + str_of("<section aria-labelledby=\"results-heading\">"
                               "\n<h2 id=\"results-heading\" "
                               "class=\"sr-only\">Games</h2>\n");
  }

  // The wait ends when the read has arrived, good or bad, or when the deadline passes. After the
  // deadline the answer is the 503 page.
  bool waiting() override {
    return !ready_ && monotonic_ms() < deadline_ms_;
  }
  long long wait_deadline_ms() override { return deadline_ms_; }
  // The answer is its own subject: list_reply gives this same object to subject_changed when the
  // read is done.
  const void* subject() override { return this; }
  int code() override {
    return ready_ && ok_ ? status_ok : status_service_unavailable;
  }
  string content_type() override { return "text/html; charset=utf-8"; }
  void headers(byte_buffer& out) override {
    http_response::headers(out);
    out << "Cache-control: no-store\n";
    if (code() != status_ok)
      out << "Retry-After: " << archived_games::retry_after_s << "\n";
  }
  bool body_length(int& n) override {
    n = page().length();
    return true;
  }
  void body(byte_buffer& out) override { page().write_to(out); }

  // The page read (or not), on the loop.
  void arrived(const places& p, const games_query& q, const page_read& r) {
    // Only the first arrival counts. ready_ is set for a failed read as well, so the visitor gets
    // the 503 at once instead of waiting for the deadline, and ok_ tells the two cases apart.
    if (ready_) return;
    ready_ = true;
    ok_ = r.ok;
    if (ok_)
      results_ = str_of(results_html(p, q, r.page) +
                        "</section>\n</main>\n</body>\n</html>\n");
  }

 private:
  string page() {
    if (!(ready_ && ok_)) return unreachable_;
    return before_ + results_;
  }
  string before_;
  string results_;
  string unreachable_;
  long long deadline_ms_;
  bool ready_ = false;
  bool ok_ = false;
};

// A page read's end: the page is written, and the answer held for it is
// looked at again.
class list_reply : public archive_reply {
 public:
  // The query's filter is not kept, because the store has its own copy in the task; writing the
  // results needs only the text fields and paged.
  list_reply(list_response* answer, const places& p, const games_query& q,
             std::shared_ptr<page_read> read)
      : answer_(answer), read_(std::move(read)) {
    root_ = str_of(p.root);
    assets_ = str_of(p.assets);
    play_ = str_of(p.play);
    games_ = str_of(p.games);
    player_ = str_of(q.player);
    result_ = str_of(q.result);
    control_ = str_of(q.control);
    since_ = str_of(q.since);
    until_ = str_of(q.until);
    paged_ = q.paged;
  }
  void done() override {
    // The swap moves the pointer into a local, so the reply's share of the page is given up when
    // done returns, however long the reply object itself lives.
    std::shared_ptr<page_read> read;
    read.swap(read_);
    places p{std_of(root_), std_of(assets_), std_of(play_), std_of(games_)};
    games_query q;
    q.player = std_of(player_);
    q.result = std_of(result_);
    q.control = std_of(control_);
    q.since = std_of(since_);
    q.until = std_of(until_);
    q.paged = paged_;
    answer_->arrived(p, q, *read);
    // The loop is told after arrived has run, so that waiting is already false when it looks at
    // the answer again. Without a current loop there is nobody to tell.
    if (event_loop* loop = event_loop::current()) loop->subject_changed(answer_);
  }

 private:
  list_response* answer_;
  std::shared_ptr<page_read> read_;
  // The query and places again, in collector memory.
  string root_, assets_, play_, games_;
  string player_, result_, control_, since_, until_;
  bool paged_ = false;
};

http_response* no_archive(top_node& site) {
  return list_problem(status_not_found, places_of(site), "No archive",
                      "This site keeps no archive of finished games.");
}

}  // namespace

// Writes ms only for a real day written YYYY-MM-DD, giving its first millisecond in UTC:
// "1970-01-02" gives 86400000. The length and the dashes are checked before the parts are cut out,
// and the digits before std::stoi sees them.
bool day_start_ms(const std::string& text, long long& ms) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  std::string y = text.substr(0, 4), m = text.substr(5, 2),
              d = text.substr(8, 2);
  if (!digits(y, 4) || !digits(m, 2) || !digits(d, 2)) return false;
  int year = std::stoi(y), month = std::stoi(m), day = std::stoi(d);
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Every fourth year is a leap year, except a century not divisible by 400: 2000 has a February
  // 29, 2100 has none. So "2028-02-29" is taken and "2026-02-29" is refused.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > last) return false;
  ms = days_from_civil(year, static_cast<unsigned>(month),
                       static_cast<unsigned>(day)) *
       day_ms;
  return true;
}

// Fields are written to out as they are checked, so after a false result out may be half filled
// and must not be used. Each false result comes with a reason in why, which callers show to the
// visitor.
bool read_games_query(const string& query, games_query& out,
                      std::string& why) {
  // A form's blanks come as '+'; a '+' of its own as %2B.
  std::string text = std_of(query);
  // Blanks are restored before parse_query decodes the percent signs: "3%2B2" becomes "3+2", while
  // a raw "3+2" becomes "3 2". Done after decoding, this would turn a real plus sign into a blank
  // too.
  for (char& c : text)
    if (c == '+') c = ' ';
  map<string, string>* q = parse_query(str_of(text));
  if (!q) {
    why = "The query could not be read: each of its values must be given "
          "once, percent-encoded.";
    return false;
  }
  // A missing field and an empty one both give an empty text, so a form sent with blank fields
  // filters nothing.
  auto field = [&](const char* name) {
    string v;
    return q->find(name, v) ? std_of(v) : std::string();
  };
  out.player = trimmed(field("player"));
  if (!out.player.empty() && !name_fault(str_of(out.player)).empty()) {
    why = "A player's name is at most " + std::to_string(max_name_length) +
          " bytes of text without control characters.";
    return false;
  }
  out.result = field("result");
  if (!(out.result.empty() || out.result == "1-0" || out.result == "0-1" ||
        out.result == "*")) {
    why = "The result is 1-0 (white won), 0-1 (black won) or * (no winner).";
    return false;
  }
  out.control = trimmed(field("control"));
  if (!control_text(out.control)) {
    why = "A time control is written as the lobby writes it, such as 3+2 "
          "(minutes, then seconds added a move).";
    return false;
  }
  out.since = field("since");
  out.until = field("until");
  long long since_ms = 0, until_ms = 0;
  if ((!out.since.empty() && !day_start_ms(out.since, since_ms)) ||
      (!out.until.empty() && !day_start_ms(out.until, until_ms))) {
    why = "Dates are written YYYY-MM-DD, such as 2026-12-18, and name a day "
          "from 1970 on.";
    return false;
  }
  // The same day in both fields is allowed and covers that one day: with 1970-01-02 in each, the
  // range runs from 86400000 up to 172800000.
  if (!out.since.empty() && !out.until.empty() && since_ms > until_ms) {
    why = "The first day comes after the last: no game can match.";
    return false;
  }
  out.filter.player = out.player;
  out.filter.result = out.result;
  out.filter.control = out.control;
  out.filter.since_ms = since_ms;
  // The last day is whole: games that ended before the next one began.
  out.filter.until_ms = out.until.empty() ? 0 : until_ms + day_ms;
  std::string before = field("before");
  // paged is set only for a place that reads well; it decides the wording of an empty page and the
  // link back to the newest games.
  if (!before.empty()) {
    if (!read_place(before, out.filter.before_ms, out.filter.before_number)) {
      why = "The place to go on from is not one this site gives.";
      return false;
    }
    out.paged = true;
  }
  return true;
}

// Keeps ASCII letters, digits, '_' and '-', at most 40 of them, and makes a run of blanks one
// hyphen: "Ann  B. Lee" gives "antichess-games-Ann-B-Lee.pgn". Quotes and line ends are dropped,
// which matters because the name is written between quotes in a header. A name with nothing left
// gets the general file name.
std::string export_file_name(const std::string& player) {
  std::string kept;
  for (char c : player) {
    if (kept.size() >= 40) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9') || c == '_' || c == '-')
      kept += c;
    else if (c == ' ' && !kept.empty() && kept.back() != '-')
      kept += '-';
  }
  while (!kept.empty() && kept.back() == '-') kept.pop_back();
  return kept.empty() ? "antichess-games.pgn"
                      : "antichess-games-" + kept + ".pgn";
}

http_response* games_page(top_node& site, string query, request*) {
  if (!site.archive()) return no_archive(site);
  places p = places_of(site);
  games_query q;
  std::string why;
  if (!read_games_query(query, q, why))
    return list_problem(status_bad_request, p, "Games not listed", why);
  // The answer is made before the read is started, because the reply must point to it. The task
  // gets its own copy of the filter and a share of read, since the locals here are gone by the
  // time it may run.
  list_response* answer = new list_response(p, q);
  auto read = std::make_shared<page_read>();
  archive_filter filter = q.filter;
  site.archive()->worker()->run(
      archive_worker::reads,
      [read, filter](archive_store& store) {
        read->ok = store.list(filter, games_page_size, read->page, read->why);
        return read->ok;
      },
      new list_reply(answer, p, q, read));
  return answer;
}

http_response* games_export(top_node& site, string query, request*) {
  if (!site.archive()) return no_archive(site);
  games_query q;
  std::string why;
  if (!read_games_query(query, q, why))
    return list_problem(status_bad_request, places_of(site), "Games not exported",
                        why);
  // An export is whole: it starts from the newest game.
  q.filter.before_ms = 0;
  // A "before" in the query is still checked by read_games_query, so a malformed one is refused,
  // but a good one is cleared here.
  q.filter.before_number.clear();
  return new archive_export(site.archive()->worker(), q.filter,
                            export_file_name(q.player));
}

// ---- the export ----

// What the reads lane read of a batch: plain values only.
struct archive_export::batch {
  bool ok = false;
  std::string why;
  std::string text;  // the games' notation, one after another
  int games = 0;
  // The place of the last game read; arrived makes it the starting place of the next batch.
  long long last_ms = 0;
  std::string last_number;
};

namespace {

class batch_reply : public archive_reply {
 public:
  batch_reply(archive_export* answer,
              std::shared_ptr<archive_export::batch> read)
      : answer_(answer), read_(std::move(read)) {}
  void done() override {
    std::shared_ptr<archive_export::batch> read;
    read.swap(read_);
    answer_->arrived(*read);
    if (event_loop* loop = event_loop::current()) loop->subject_changed(answer_);
  }

 private:
  archive_export* answer_;
  std::shared_ptr<archive_export::batch> read_;
};

}  // namespace

// The filter is kept as separate fields, of which only the before place changes from batch to
// batch. The first read is started here, so it is already under way when the answer is returned.
archive_export::archive_export(archive_worker* worker,
                               const archive_filter& filter,
                               const std::string& file_name)
    : worker_(worker),
      player_(str_of(filter.player)),
      result_(str_of(filter.result)),
      control_(str_of(filter.control)),
      before_number_(str_of(filter.before_number)),
      file_name_(str_of(file_name)),
      since_ms_(filter.since_ms),
      until_ms_(filter.until_ms),
      before_ms_(filter.before_ms),
      deadline_ms_(monotonic_ms() + archived_games::lookup_wait_ms) {
  ask();
}

// Rebuilt for each read from the fields, so it carries the place the last full batch reached.
archive_filter archive_export::filter() const {
  archive_filter f;
  f.player = std_of(player_);
  f.result = std_of(result_);
  f.control = std_of(control_);
  f.since_ms = since_ms_;
  f.until_ms = until_ms_;
  f.before_ms = before_ms_;
  f.before_number = std_of(before_number_);
  return f;
}

void archive_export::ask() {
  in_flight_ = true;
  // The first batch keeps the deadline set by the constructor; each later one gets a fresh wait of
  // batch_wait_ms.
  if (first_) deadline_ms_ = monotonic_ms() + batch_wait_ms;
  auto read = std::make_shared<batch>();
  archive_filter f = filter();
  worker_->run(
      archive_worker::reads,
      [read, f](archive_store& store) {
        read->ok = store.export_batch(
            f, batch_size,
            [&read](const archived_game& g) {
              read->text += g.pgn;
              // A game's text may or may not end with a line end. One is added where it is
              // missing, so the next line end always leaves exactly one blank line between games.
              if (!g.pgn.empty() && g.pgn.back() != '\n') read->text += '\n';
              read->text += '\n';  // a blank line between games
              // A game without notation is counted as well, because arrived compares this count
              // with batch_size to tell whether more may follow.
              read->games++;
              read->last_ms = g.ended_ms;
              read->last_number = g.number;
            },
            read->why);
        return read->ok;
      },
      new batch_reply(this, read));
}

void archive_export::arrived(batch& b) {
  in_flight_ = false;
  // The visitor may leave while a read is under way; what it brings is then dropped and no further
  // read is started.
  if (abandoned_) return;
  batches_++;
  // What a failure means depends on first_: before any batch has come, the answer becomes the 503
  // page, and later next_part ends the file with a line that says it was cut short.
  if (!b.ok) {
    failed_ = true;
    return;
  }
  if (!first_) deadline_ms_ = 0;
  first_ = true;
  text_ = str_of(b.text);
  ready_ = true;
  // A full batch may have more games after it, a shorter one is the last. If the games end exactly
  // with a full batch, one more read follows, brings no games and ends the export.
  more_ = b.games == batch_size;
  if (more_) {
    before_ms_ = b.last_ms;
    before_number_ = str_of(b.last_number);
  }
}

bool archive_export::waiting() {
  // Only the first batch holds back the whole answer, because the status depends on it. Later ones
  // are waited for part by part, when next_part says later.
  return !first_ && !failed_ && monotonic_ms() < deadline_ms_;
}

int archive_export::code() {
  // Settled by the first batch alone: a later failure does not change it, since first_ stays true.
  return first_ ? status_ok : status_service_unavailable;
}

string archive_export::content_type() {
  // The games are UTF-8 text (the names may be any); the file is saved
  // whole (Content-Disposition), and shows as text where it is opened.
  return first_ ? "text/plain; charset=utf-8" : "text/html; charset=utf-8";
}

void archive_export::headers(byte_buffer& out) {
  http_response::headers(out);
  out << "Cache-control: no-store\n";
  if (first_)
    out << "Content-Disposition: attachment; filename=\"" << file_name_
        << "\"\n";
  else
    out << "Retry-After: " << archived_games::retry_after_s << "\n";
}

void archive_export::body(byte_buffer& out) {
  if (!first_) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
           "charset=\"utf-8\">\n<title>Archive out of reach</title>\n</head>\n"
           "<body>\n<h1>The archive cannot be reached</h1>\n<p>"
        << archive_unreachable_text << "</p>\n</body>\n</html>\n";
    return;
  }
  next_part(out);
}

http_response::part archive_export::next_part(byte_buffer& out) {
  // The order of these checks matters. Text at hand goes out first; then a read still under way
  // means later; only when neither holds is a failure reported or the end given.
  if (abandoned_) return part::end;
  if (ready_) {
    text_.write_to(out);
    // The text and the flag are cleared before ask starts the next read, whose arrival sets both
    // again. At most one batch is held at a time.
    text_ = string();
    ready_ = false;
    // The next batch is read while this one goes out.
    if (more_) ask();
    return part::more;
  }
  if (in_flight_) return part::later;
  if (failed_) {
    // Lines that begin with '%' are left out by readers of the notation.
    out << "% The archive could not be read to the end: this export is cut "
           "short.\n";
    // Cleared so that the warning is written once: the next call finds nothing ready, in flight or
    // failed, and ends the file.
    failed_ = false;
    return part::more;
  }
  return part::end;
}

void archive_export::abandoned() {
  // A read already handed to the worker is not called back; this flag makes arrived ignore its
  // result and next_part end. The text is let go at once instead of staying with the answer.
  abandoned_ = true;
  ready_ = false;
  text_ = string();
}
