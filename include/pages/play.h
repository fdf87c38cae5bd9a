// The live interface of a game: its JSON state and actions under the
// game's address (GAME/api/...), which the /play pages' scripts use.
#ifndef ANTICHESS_PLAY_H
#define ANTICHESS_PLAY_H

#include <string>

#include "str.h"
#include "template/bhash"

class game;
class http_response;

// Answers GAME/api/<uri>: "state" (GET; with ?since=V it waits for the
// version after V) and the actions (POST, a JSON object body): "move",
// "resign", "computer", "name", "join", "leave".
http_response* game_api(game& g, string uri, map<string, string>* headers);

// The person's seat whose key the request carries: the creator's when it
// holds both; -1 for a watcher.
int held_seat(game& g, map<string, string>* headers);

// The game's state as the JSON object the interface answers, for the
// person in seat viewer (-1: a watcher).
std::string state_json(game& g, map<string, string>* headers, int viewer);

// The text of an answer's body (HTML: a classic refusal) as plain text.
std::string refusal_text(http_response* r);

// How long a state request that names the current version waits for the
// next, at most.
const long long state_wait_ms = 25000;

#endif
