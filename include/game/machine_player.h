// The computer opponent: iterative deepening over a search tree kept across
// depths, within a time budget drawn from its clock.
#ifndef ANTICHESS_MACHINE_PLAYER_H
#define ANTICHESS_MACHINE_PLAYER_H

#include "player.h"

struct move_node;
struct search_state;

class machine_player : public player {
 public:
  // moves_by_itself: moves as soon as its turn comes (can_go); otherwise
  // only on a make_move request.
  machine_player(long total_time, bool moves_by_itself);
  http_response* get(string uri, map<string, string>* headers) override;
  void display(map<string, string>* headers, std::ostream& out,
               int viewer) const override;
  void you_moved(move& m) override;
  void opponent_moved(move& m, int mover) override;
  void state_changed() override;
  void associate(game* g) override;

  void try_move();
  void try_alpha();
  void try_simple();

  bool get_can_go() const { return can_go; }
  void set_can_go(bool on) { can_go = on; }
  int get_number() const { return number; }

  // Largest number of search-tree move nodes one decision may build; when it
  // is reached the deepening ends as if the time budget had run out.
  static long node_limit;
  // Move nodes built by the most recent decision (for measurements).
  static long last_nodes;

 private:
  // Runs the deepening on a copy of the board and answers the move of the
  // last depth searched to the end, or null when none was.
  __attribute__((noinline)) move* search();
  bool descend(move_node* node, board* b, int depth, long score,
               search_state& s, long cutoff, bool top, move* first);
  void do_level(move_node* node, board* b, long score, search_state& s,
                long cutoff, move* first, bool top);

  bool can_go;  // moves as soon as its turn comes
  int number;
};

#endif
