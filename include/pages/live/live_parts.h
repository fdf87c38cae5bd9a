// The pieces every live page is written with (the lobby, the game screen,
// the finished games): the head with the stylesheet, the site's header
// with its links, a page that says what went wrong, and the answer that
// carries a page.
#ifndef ANTICHESS_LIVE_PARTS_H
#define ANTICHESS_LIVE_PARTS_H

#include <string>

#include "str.h"

class http_response;

// A live page: HTML in UTF-8 that is never kept (it shows things as they
// are now); retry_after_s, when not 0, says when to ask again (a 503).
http_response* live_page(int status, const std::string& html,
                         int retry_after_s = 0);

// Text escaped for HTML.
std::string esc(const string& s);
std::string esc(const std::string& s);

// From the doctype to the end of the head: the title, the icon, the
// stylesheet and, when named, a script module (all under assets).
std::string page_head(const std::string& title, const std::string& assets,
                      const std::string& script);

// The site's header: the name and the lobby's link (play), and the
// finished games' (games) when the site keeps them (not empty).
std::string site_header(const std::string& play,
                        const std::string& games = std::string());

// A page that says what went wrong (title, why), with the way back to the
// lobby (and retry_after_s as live_page has it).
http_response* problem_page(int status, const std::string& assets,
                            const std::string& play, const std::string& title,
                            const std::string& why,
                            const std::string& games = std::string(),
                            int retry_after_s = 0);

#endif
