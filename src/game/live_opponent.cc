/*
 * Tells whether a live, unfinished game's opposite seat holds an unattached human player.
 */
#include "live_opponent.h"

#include "game.h"
#include "human_player.h"

bool awaits_opponent(const game& g, int seat) {
  if (!g.is_live() || g.finished() || (seat != 0 && seat != 1)) return false;
  const human_player* other =
      dynamic_cast<const human_player*>(g.get_player(1 - seat));
  // The cast gives null for a computer, so none is awaited.
  return other != nullptr && !other->is_attached();
}
