// Which answers keep the classic face's bare line feeds after their status
// and header lines: the classic pages and the referee's words (every
// address of the site but the live pages under /play, the live interface
// under /NUMBER/api/, the finished games' list and export (/games,
// /games.pgn) and the assets). Every other answer (those, /healthz,
// /metrics, the serving loop's own) ends its lines with CR LF.
#ifndef ANTICHESS_LINE_ENDS_H
#define ANTICHESS_LINE_ENDS_H

#include "http_response.h"
#include "str.h"

// True when the site's answer to uri is the classic face's.
bool classic_target(const string& uri);
// Marks answer (when there is one) with the classic line ends when uri is
// a classic address; answers it.
http_response* keep_classic_line_ends(const string& uri,
                                      http_response* answer);

#endif
