// A small board for testing games and players without the chess rules.
// Tokens lie on a table, each with a value; the player to move takes one
// token. Whoever takes the last token wins. A move's value for p is the
// token's value when p takes it and its negation when the other side does;
// taking the last token, or a token worth win_value, is a win for p.
#ifndef GAME_TESTS_FAKE_BOARD_H
#define GAME_TESTS_FAKE_BOARD_H

#include <ostream>

#include "board.h"

const long win_value = 2147483647L;

class token_move : public move {
 public:
  explicit token_move(int i) : index(i) {}
  void display(map<string, string>*, std::ostream& out) override {
    out << "tok " << index << "\n";
  }
  int operator==(move& other) override {
    token_move* t = dynamic_cast<token_move*>(&other);
    return t != nullptr && t->index == index;
  }
  move* copy() override { return new token_move(index); }
  void* force(unsigned long&) override { return nullptr; }
  int index;
};

// Counters shared by a board and all its clones.
struct token_stats : public gc_object {
  long source_applies = 0;    // moves made on the game's own board
  long source_unapplies = 0;  // unapply on the game's own board
  long clone_applies = 0;
  long evals = 0;
  long collect_every = 0;  // collect garbage every this many evaluations
};

class token_board : public board {
 public:
  static const int max_tokens = 32;
  token_board(std::initializer_list<long> vals) : stats(new token_stats) {
    n = 0;
    for (long v : vals) {
      values[n] = v;
      taken[n] = false;
      n++;
    }
    turn = 0;
    fixed_budget = -1;
  }
  int is_legal_move(move& m, int p) const override {
    token_move* t = dynamic_cast<token_move*>(&m);
    return t != nullptr && p == turn && t->index >= 0 && t->index < n &&
           !taken[t->index];
  }
  move_result apply(move& m, int p) override {
    token_move* t = dynamic_cast<token_move*>(&m);
    if (!is_legal_move(m, p)) return move_refused;
    taken[t->index] = true;
    turn = 1 - turn;
    if (is_clone())
      stats->clone_applies++;
    else
      stats->source_applies++;
    return move_made;
  }
  int unapply(move& m, int) override {
    token_move* t = dynamic_cast<token_move*>(&m);
    if (t == nullptr || !taken[t->index]) return 0;
    taken[t->index] = false;
    turn = 1 - turn;
    if (!is_clone()) stats->source_unapplies++;
    return 1;
  }
  int left() const {
    int c = 0;
    for (int i = 0; i < n; i++) c += !taken[i];
    return c;
  }
  int winner() override { return left() == 0 ? 1 - turn : -1; }
  bool valid_move_available(int p) const override {
    return p == turn && left() > 0;
  }
  move_generator* valid_moves(int p) const override {
    return new gen(this, p == turn ? 0 : n);
  }
  long eval_move_delta(int p, move& m, int mover) const override {
    stats->evals++;
    if (stats->collect_every > 0 && stats->evals % stats->collect_every == 0)
      GC_gcollect();
    token_move* t = dynamic_cast<token_move*>(&m);
    if (t == nullptr || !is_legal_move(m, mover)) return 0;
    long v = values[t->index];
    if (v == win_value || left() == 1) return win_value;
    return mover == p ? v : -v;
  }
  long evaluate(int) const override { return 0; }
  board* clone() const override {
    token_board* b = new token_board(*this);
    clone_part(*b);
    return b;
  }
  long suggest_time(long remaining) const override {
    return fixed_budget >= 0 ? fixed_budget : remaining / 10;
  }
  void* force(unsigned long&) override { return nullptr; }

  struct gen : public move_generator {
    gen(const token_board* owner, int from) : b(owner), i(from) {}
    bool get(move*& m) override {
      while (i < b->n && b->taken[i]) i++;
      if (i >= b->n) return false;
      m = new token_move(i++);
      return true;
    }
    const token_board* b;
    int i;
  };

  long values[max_tokens];
  bool taken[max_tokens];
  int n;
  int turn;
  long fixed_budget;  // suggest_time's answer when 0 or more
  token_stats* stats;
};

#endif
