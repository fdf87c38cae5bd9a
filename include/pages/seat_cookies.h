// The one place that reads and sets the cookies holding seats' keys. A
// browser that took a seat keeps its key in a cookie named after the game's
// number and the seat, scoped to the game's path, so that it holds the keys
// of many games and of both seats of one. The game keeps the keys' digests
// and decides who may act (game::may_act_for); both faces ask here.
#ifndef ANTICHESS_SEAT_COOKIES_H
#define ANTICHESS_SEAT_COOKIES_H

#include "game.h"

class http_response;
class request;

// The keys the request brings for g's seats.
game::held_keys keys_held(const game& g, request* req);

// True when the request may act for seat of g.
bool may_act(const game& g, int seat, request* req);

// Gives the browser seat's key of g with answer (key empty: takes the key
// the browser holds away).
void hand_key(http_response* answer, const game& g, int seat,
              const string& key);

#endif
