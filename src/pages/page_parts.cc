// Pieces shared by the pages.
#include "page_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "byte_buffer.h"
#include "config.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "player.h"

namespace {

bool all_digits(const std::string& s, size_t least, size_t most) {
  if (s.size() < least || s.size() > most) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One side's part, as time_control_words writes it: a start, "+", the
// increment's seconds.
bool side_control_words(const std::string& s) {
  // Splits at the last "+": "5+3" has the start "5" and the increment "3", which must be one or
  // two digits.
  size_t plus = s.rfind('+');
  if (plus == std::string::npos || !all_digits(s.substr(plus + 1), 1, 2))
    return false;
  std::string start = s.substr(0, plus);
  if (start == "1/4" || start == "1/2" || start == "3/4") return true;
  // A start in seconds, such as "45 s": one or two digits before the suffix.
  if (start.size() > 2 && start.compare(start.size() - 2, 2, " s") == 0)
    return all_digits(start.substr(0, start.size() - 2), 1, 2);
  size_t mark = start.find_first_of(".:");
  if (mark == std::string::npos) return all_digits(start, 1, 3);
  std::string whole = start.substr(0, mark), after = start.substr(mark + 1);
  // Decimals may end only in 5, 25 or 75 and need a whole part other than "0": "1.5" passes,
  // "1.50" and "0.5" do not.
  if (start[mark] == '.' &&
      (whole == "0" || (after != "5" && after != "25" && after != "75")))
    return false;
  // After a colon exactly two digits are needed, so "2:05" passes and "2:5" fails.
  return all_digits(whole, 1, 3) &&
         all_digits(after, start[mark] == '.' ? 1 : 2, 2);
}

}  // namespace

// Accepts one control for both sides, "5+3", or one for each, "white 5+3, black 10+0". A text
// beginning with "white " must have the black part too.
bool time_control_words_valid(const std::string& text) {
  const std::string white = "white ", black = ", black ";
  if (text.compare(0, white.size(), white) != 0)
    return side_control_words(text);
  size_t split = text.find(black);
  return split != std::string::npos &&
         side_control_words(text.substr(white.size(), split - white.size())) &&
         side_control_words(text.substr(split + black.size()));
}

void page_footer(byte_buffer& out, tag_case tags) {
  if (tags == tag_case::upper)
    out << "<HR><ADDRESS>" << ANTICHESS_CONTACT_EMAIL << "</ADDRESS>\n";
  else
    out << "<hr>\n<address>" << ANTICHESS_CONTACT_EMAIL << "</address>\n";
}

// Ends in a slash, so callers append the request word directly, as in requests + "make_move".
string player_uri(const game& g, int n) {
  return g.uri_with_move() + "player/" + string_of(n) + "/";
}

void panel_heading(byte_buffer& out, const player& p, const string& requests,
                   time_form form) {
  out << "<H3>" << html_escape(p.get_name());
  string pos;
  if (p.get_position(pos)) out << "(" << html_escape(pos) << ")";
  out << ": Time remaining(ms): ";
  write_time_left(out, p);
  // The clock is read again for the form's field, as the page always has.
  if (form != time_form::none) {
    out << "<FORM METHOD=\"GET\" ACTION=\"" << requests << "set_time\">"
        << "<INPUT NAME=\"msecs\" VALUE=\"";
    write_time_left(out, p);
    out << "\">"
        << "<INPUT TYPE=SUBMIT VALUE=\"Set Time\"></FORM>";
    if (form == time_form::form_then_break) out << "\n";
  }
  out << "</H3><P>\n";
}

void panel_end(byte_buffer& out) { out << "<HR>\n"; }

namespace {
// The page that kept_page::make is filling, or null when text goes straight to a reader.
// write_time_left chooses by it between leaving a hole and printing the time.
kept_page* page_in_making = nullptr;
}  // namespace

void write_time_left(byte_buffer& out, const player& p) {
  if (!page_in_making) {
    out << p.get_time();
    return;
  }
  // Collector memory holds the holes: the page under way is reachable
  // from make's frame.
  page_in_making->at_.append(static_cast<int>(out.size()));
  page_in_making->seat_.append(p.get_game()->player_index(&p));
}

kept_page* kept_page::make(const std::function<void(byte_buffer&)>& write) {
  kept_page* page = new kept_page();
  byte_buffer text;
  // The outer page is put back afterwards, so a make called inside another does not cut off the
  // outer one's holes.
  kept_page* outer = page_in_making;
  page_in_making = page;
  write(text);
  page_in_making = outer;
  char* bytes = static_cast<char*>(gc_allocate_atomic(text.size()));
  // The buffer ends with this call, so its bytes are copied. An empty one is skipped, as its data
  // pointer might be null, which memcpy does not allow even for zero bytes.
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  page->text_ = bytes;
  page->length_ = static_cast<int>(text.size());
  return page;
}

// Alternates kept text and current times. With the text "T: ms" and one hole at 3 it writes "T: ",
// the seat's time, then "ms". The offsets were noted in writing order, so from only moves forward.
void kept_page::write(byte_buffer& out, const game& g) const {
  const char* text = text_;
  int from = 0;
  for (int i = 0; i < at_.length(); i++) {
    out.append(text + from, static_cast<size_t>(at_[i] - from));
    out << g.get_player(seat_[i])->get_time();
    from = at_[i];
  }
  out.append(text + from, static_cast<size_t>(length_ - from));
}

// Returns null for an acceptable name, so a caller can return any other result as its answer. The
// title depends on the length alone; the explanation is name_fault's.
http_response* refuse_bad_name(const string& name) {
  std::string fault = name_fault(name);
  if (fault.empty()) return nullptr;
  const char* title = name.length() > max_name_length ? "Name too long"
                                                      : "Name not accepted";
  byte_buffer page;
  page << "<title>" << title << "</title>\n"
       << "<h1>" << title << "</h1>\n"
       << fault << "\n";
  page_footer(page, tag_case::lower);
  return new error_response(status_bad_request, str_of(page));
}

void log_invalid_move(game* g, move& m) {
  byte_buffer text;
  m.display(nullptr, text);
  g->message(string("Invalid move: ") + str_of(text));
}
