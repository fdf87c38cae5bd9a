// The abstract game interfaces: board, move and move generator, the class
// tags used for checked down-conversion (force), and the history walker.
#ifndef ANTICHESS_BOARD_H
#define ANTICHESS_BOARD_H

#include <iosfwd>

#include "generator.h"
#include "str.h"
#include "template/array"
#include "template/bhash"
#include "web_node.h"

class game;

// Returns a process-wide counter and then increments it; each tagged class
// keeps the value it got during static initialisation in `typeinfo`.
unsigned long new_typeinfo();

class move : public gc_object {
 public:
  move() {}
  move(const move&) {}
  move& operator=(const move&) { return *this; }
  virtual ~move() {}
  // Writes the move as text; headers may be null.
  virtual void display(map<string, string>* headers, std::ostream& out) = 0;
  virtual int operator==(move& other) = 0;
  virtual move* copy() = 0;
  // This object when tag names its class (or a tagged base), else null.
  virtual void* force(unsigned long& tag) = 0;
};

class move_generator : public gc_object {
 public:
  virtual ~move_generator() {}
  virtual bool get(move*& m) = 0;
};

class board : public web_node {
 public:
  board() : g(0), clone_flag(false) {}
  http_response* get(string uri, map<string, string>* headers) override = 0;
  virtual ~board() {}
  virtual bool is_associated() const { return g != 0; }
  virtual int is_legal_move(move& m, int p) const = 0;
  // 0 when made, 2 when refused.
  virtual int apply(move& m, int p) = 0;
  // 1 when taken back, 0 when not.
  virtual int unapply(move& m, int p) = 0;
  // -1 while undecided, else the winner's number.
  virtual int winner() = 0;
  virtual void display(map<string, string>* headers, std::ostream& out,
                       int viewer) const = 0;
  virtual bool valid_move_available(int p) const = 0;
  virtual move_generator* valid_moves(int p) const = 0;
  virtual long eval_move_delta(int p, move& m, int mover) const = 0;
  virtual long evaluate(int p) const = 0;
  virtual board* clone() const = 0;
  virtual long suggest_time(long remaining) const = 0;
  virtual void* force(unsigned long& tag) = 0;
  virtual void* force(unsigned long& tag) const;
  virtual void associate(game* gm);

  game* get_game() const { return g; }
  bool is_clone() const { return clone_flag; }
  void clone_part(board& to) const;

 protected:
  game* g;
  bool clone_flag;
};

// Walks a game's recorded moves, reading the history live.
class history_gen : public generator<move*> {
 public:
  explicit history_gen(const array<move*>* history)
      : position(0), history(history) {}
  bool get(move*& m) override;

 private:
  int position;
  const array<move*>* history;
};

#endif
