// Text written into an HTML page (a name a player gave, a file name) goes
// through here.
#ifndef ANTICHESS_HTML_ESCAPE_H
#define ANTICHESS_HTML_ESCAPE_H

#include "str.h"

// s with & < > " ' replaced by their character references.
string html_escape(string s);

#endif
