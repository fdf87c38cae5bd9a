// The live interface of a game: its JSON state and actions under the
// game's address (GAME/api/...), which the /play pages' scripts use.
#ifndef ANTICHESS_PLAY_H
#define ANTICHESS_PLAY_H

#include <string>

#include "kept_texts.h"
#include "str.h"
#include "template/bhash"

class game;
class http_response;
class request;
class top_node;

// Answers GAME/api/<uri>: "state" (GET; with ?since=V it waits for the
// version after V) and the actions (POST, a JSON object body): "move",
// "resign", "abort", "premove", "computer", "name", "join", "leave",
// "rematch", "decline_rematch".
// site is the root the game is served under (null: the actions that make
// a game, the rematch, are refused).
http_response* game_api(game& g, string uri, request* req, top_node* site);

// An action refused whatever it is (the game is kept in the archive and
// never changes): status with {"error": why, "state": the state}.
http_response* refuse_action(game& g, request* req, int status,
                             const std::string& why);

// The person's seat whose key the request carries: the creator's when it
// holds both; -1 for a watcher.
int held_seat(game& g, request* req);

// The game's state as the JSON object the interface answers, for the
// person in seat viewer (-1: a watcher). Its "moves" are those made after
// version known_version (see game::ply_at_version; "moves_from" tells how
// many came before), or all of them when known_version is below 0 or past
// the game's version.
std::string state_json(game& g, int viewer, long known_version = -1);

// What can change in a game without a new version (game::version): its
// result, and each clock's running and each player's thinking, as one
// number that differs when any of them does.
long unversioned_signature(game& g);

// How long a state request that names the current version waits for the
// next, at most.
const long long state_wait_ms = 25000;
// The least it waits: a running clock at or below zero that nobody has
// settled yet (the computer still thinks) gives no earlier deadline, so a
// screen that asks again at once never makes a storm of answers.
const long long state_min_wait_ms = 1000;

#endif
