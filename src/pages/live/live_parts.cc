// The pieces every live page is written with.
#include "live_parts.h"

#include "byte_buffer.h"
#include "html_escape.h"
#include "http_response.h"

namespace {

// A page that says when to ask again.
class retry_page : public fixed_response {
 public:
  // The status and delay come from the caller; the page is never stored by caches, so a retry
  // reaches the server.
  retry_page(int status, string html, int retry_after_s)
      : fixed_response(status, "text/html; charset=utf-8", html, "no-store"),
        retry_after_s_(retry_after_s) {}
  void headers(byte_buffer& out) override {
    // The base headers go first and the extra line is added after them, so this relies on the base
    // not ending the header block.
    fixed_response::headers(out);
    out << "Retry-After: " << retry_after_s_ << "\n";
  }

 private:
  int retry_after_s_;
};

}  // namespace

http_response* live_page(int status, const std::string& html,
                         int retry_after_s) {
  // Zero or a negative delay means no Retry-After header.
  if (retry_after_s > 0)
    return new retry_page(status, str_of(html), retry_after_s);
  return new fixed_response(status, "text/html; charset=utf-8",
                            str_of(html),
                            "no-store");
}

// Both overloads end in html_escape, so the two string types are escaped alike.
std::string esc(const string& s) { return std_of(html_escape(s)); }
std::string esc(const std::string& s) {
  return esc(str_of(s));
}

// Only the title is escaped here. The assets prefix and script name go into attributes as they
// are, and the prefix must end in a slash: "/assets/" gives "/assets/play.css".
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
  // The body is left for the caller to open.
  return h + "</head>\n";
}

// Both addresses are written unescaped, so they must already be fit for an attribute. An empty
// games address leaves out its link.
std::string site_header(const std::string& play, const std::string& games) {
  std::string nav = "<a href=\"" + play + "\">Lobby</a>";
  if (!games.empty()) nav += "<a href=\"" + games + "\">Finished games</a>";
  return "<header class=\"site\"><a class=\"brand\" href=\"" + play +
         "\">Antichess</a><nav aria-label=\"Site\">" + nav +
         "</nav></header>\n";
}

// Pass title and why as plain text, since both are escaped here; an "&" already written as "&amp;"
// would show up as "&amp;" on the page. The addresses are not escaped.
http_response* problem_page(int status, const std::string& assets,
                            const std::string& play, const std::string& title,
                            const std::string& why, const std::string& games,
                            int retry_after_s) {
  std::string html = page_head(title, assets, "") + "<body>\n" +
                     site_header(play, games) + "<main class=\"narrow\">\n<h1>" +
                     esc(title) + "</h1>\n<p role=\"alert\">" + esc(why) +
                     "</p>\n<p><a class=\"button\" href=\"" + play +
                     "\">Back to the lobby</a></p>\n</main>\n</body>\n</html>\n";
  return live_page(status, html, retry_after_s);
}
