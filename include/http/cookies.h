// Cookies: reading a cookie a request carries, and the text of the
// Set-Cookie header lines that give or take one (http_response::set_cookie
// adds them to an answer).
#ifndef ANTICHESS_COOKIES_H
#define ANTICHESS_COOKIES_H

#include <string>

#include "str.h"
#include "template/bhash"

// The value of the cookie called name among the request's Cookie header
// lines (the header's name in any case; pairs split at ';' or blanks); false
// when the request carries none of that name.
bool request_cookie(map<string, string>* headers, const string& name,
                    string& value);

// The value of a Set-Cookie header that gives the browser name=value for
// the URL path `path`, kept from scripts and from other sites' requests.
// An empty value takes the cookie away instead (it expires at once).
string set_cookie_value(const string& name, const string& value,
                        const string& path);

// What a Set-Cookie value ends with when the browser is to send the cookie
// over encrypted connections only (the server is reached at an https
// address).
extern const char* const secure_cookie_mark;

// True when url is an https address (the scheme in any case): the
// server's answers then mark their cookies with secure_cookie_mark.
bool secure_url(const std::string& url);

// The path part of an absolute URL ("http://host:port/a/b/" -> "/a/b/"),
// or the text itself when it has no scheme and host.
string url_path(const string& url);

#endif
