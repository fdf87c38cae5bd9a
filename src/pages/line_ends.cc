/*
 * Marks non-null answers for classic line ends, except those under the play, assets and games
 * addresses or an api path.
 */
#include "line_ends.h"

#include "url_ops.h"

bool classic_target(const string& uri) {
  string path = extract_pathname(uri);
  string word = first_component(path);
  if (word == "play" || word == "assets" || word == "games" ||
      word == "games.pgn")
    return false;
  // Here api counts only as the second component, as in "x/api".
  return !(first_component(rest_components(path)) == "api");
}

http_response* keep_classic_line_ends(const string& uri,
                                      http_response* answer) {
  if (answer && classic_target(uri)) answer->classic_line_ends();
  return answer;
}
