/*
 * Makes a game's page texts on first use, then reuses them.
 */
#include "kept_texts.h"

#include "game.h"

kept_texts& kept_texts_of(game& g) {
  if (!g.page_texts()) g.keep_page_texts(new kept_texts());
  return *static_cast<kept_texts*>(g.page_texts());
}
