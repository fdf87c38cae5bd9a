// Pieces shared by the pages.
#include "page_parts.h"

#include <ostream>
#include <sstream>

#include "config.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "player.h"
#include "utf8.h"

void page_footer(std::ostream& out, tag_case tags) {
  if (tags == tag_case::upper)
    out << "<HR><ADDRESS>" << ANTICHESS_CONTACT_EMAIL << "</ADDRESS>\n";
  else
    out << "<hr>\n<address>" << ANTICHESS_CONTACT_EMAIL << "</address>\n";
}

string player_uri(const game& g, int n) {
  return g.uri_with_move() + "player/" + string_of(n) + "/";
}

void panel_heading(std::ostream& out, const player& p, const string& requests,
                   time_form form) {
  out << "<H3>" << html_escape(p.get_name());
  string pos;
  if (p.get_position(pos)) out << "(" << html_escape(pos) << ")";
  out << ": Time remaining(ms): " << p.get_time();
  // The clock is read again for the form's field, as the page always has.
  if (form != time_form::none) {
    out << "<FORM METHOD=\"GET\" ACTION=\"" << requests << "set_time\">"
        << "<INPUT NAME=\"msecs\" VALUE=\"" << p.get_time() << "\">"
        << "<INPUT TYPE=SUBMIT VALUE=\"Set Time\"></FORM>";
    if (form == time_form::form_then_break) out << "\n";
  }
  out << "</H3><P>\n";
}

void panel_end(std::ostream& out) { out << "<HR>\n"; }

namespace {

std::string hex(long n, int digits) {
  static const char figures[] = "0123456789ABCDEF";
  std::string out(digits, '0');
  for (int i = digits - 1; i >= 0; i--, n >>= 4) out[i] = figures[n & 15];
  return out;
}

}  // namespace

std::string name_fault(const string& name) {
  if (name.length() > max_name_length)
    return "A player's name may be at most " +
           std::to_string(max_name_length) +
           " characters long; the name given has " +
           std::to_string(name.length()) + ".";
  std::string text = std_of(name);
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(text.data());
  int length = static_cast<int>(text.size());
  for (int at = 0, n = 0; at < length; at += n) {
    long point;
    if (!decode_utf8(bytes, length, at, point, n))
      return "A player's name must be UTF-8 text; the name given has the "
             "byte 0x" +
             hex(bytes[at], 2) + ", which is not UTF-8 there, at byte " +
             std::to_string(at + 1) + ".";
    if (point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F))
      return "A player's name may not hold control characters; the name "
             "given has U+" +
             hex(point, 4) + " at byte " + std::to_string(at + 1) + ".";
  }
  return "";
}

http_response* refuse_bad_name(const string& name) {
  std::string fault = name_fault(name);
  if (fault.empty()) return nullptr;
  const char* title = name.length() > max_name_length ? "Name too long"
                                                      : "Name not accepted";
  std::ostringstream page;
  page << "<title>" << title << "</title>\n"
       << "<h1>" << title << "</h1>\n"
       << fault << "\n";
  page_footer(page, tag_case::lower);
  return new error_response(status_bad_request, str_of(page.str()));
}

void log_invalid_move(game* g, move& m) {
  std::ostringstream text;
  m.display(nullptr, text);
  g->message(string("Invalid move: ") + str_of(text.str()));
}
