// The pieces every live page is written with.
#include "live_parts.h"

#include "html_escape.h"
#include "http_response.h"

http_response* live_page(int status, const std::string& html) {
  return new fixed_response(status, "text/html; charset=utf-8",
                            str_of(html),
                            "no-store");
}

std::string esc(const string& s) { return std_of(html_escape(s)); }
std::string esc(const std::string& s) {
  return esc(str_of(s));
}

std::string page_head(const std::string& title, const std::string& assets,
                      const std::string& script) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"color-scheme\" content=\"light "
      "dark\">\n<title>" +
      esc(title) + "</title>\n<link rel=\"icon\" type=\"image/svg+xml\" href=\"" +
      assets + "piece-wk.svg\">\n<link rel=\"stylesheet\" href=\"" + assets +
      "play.css\">\n";
  if (!script.empty())
    h += "<script type=\"module\" src=\"" + assets + script + "\"></script>\n";
  return h + "</head>\n";
}

std::string site_header(const std::string& play, const std::string& games) {
  std::string nav = "<a href=\"" + play + "\">Lobby</a>";
  if (!games.empty()) nav += "<a href=\"" + games + "\">Finished games</a>";
  return "<header class=\"site\"><a class=\"brand\" href=\"" + play +
         "\">Antichess</a><nav aria-label=\"Site\">" + nav +
         "</nav></header>\n";
}

http_response* problem_page(int status, const std::string& assets,
                            const std::string& play, const std::string& title,
                            const std::string& why, const std::string& games) {
  std::string html = page_head(title, assets, "") + "<body>\n" +
                     site_header(play, games) + "<main class=\"narrow\">\n<h1>" +
                     esc(title) + "</h1>\n<p role=\"alert\">" + esc(why) +
                     "</p>\n<p><a class=\"button\" href=\"" + play +
                     "\">Back to the lobby</a></p>\n</main>\n</body>\n</html>\n";
  return live_page(status, html);
}
