// Pieces shared by the pages.
#include "page_parts.h"

#include <ostream>
#include <sstream>

#include "config.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "player.h"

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

http_response* refuse_long_name(const string& name) {
  if (name.length() <= max_name_length) return nullptr;
  std::ostringstream page;
  page << "<title>Name too long</title>\n"
       << "<h1>Name too long</h1>\n"
       << "A player's name may be at most " << max_name_length
       << " characters long; the name given has " << name.length() << ".\n";
  page_footer(page, tag_case::lower);
  std::string text = page.str();
  return new error_response(status_bad_request,
                            str_of(text));
}
