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
