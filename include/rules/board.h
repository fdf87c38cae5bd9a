// The abstract game interfaces: board, move and move generator, the class
// tags used for checked down-conversion (force), and the history walker.
#ifndef ANTICHESS_BOARD_H
#define ANTICHESS_BOARD_H

#include <iosfwd>

#include "buffer_stream.h"
#include "generator.h"
#include "str.h"
#include "template/array"
#include "template/bhash"
#include "gc_object.h"

class game;

// The clocks of the game a board belongs to, which its board file records.
// The game implements it; the board reads it without knowing the game.
class clock_reader {
 public:
  // Milliseconds left on player p's clock, brought up to date.
  virtual long time_left(int p) const = 0;

 protected:
  ~clock_reader() = default;
};

// Returns a process-wide counter and then increments it; each tagged class
// keeps the value it got during static initialisation in `typeinfo`.
unsigned long new_typeinfo();

// What making a move on a board or in a game came to. A board answers
// made or refused; a game also answers decided when the game is over.
enum move_result { move_made = 0, game_decided = 1, move_refused = 2 };

class move : public gc_object {
 public:
  move() {}
  move(const move&) {}
  move& operator=(const move&) { return *this; }
  virtual ~move() {}
  // Writes the move as text; headers may be null.
  virtual void display(map<string, string>* headers, std::ostream& out) = 0;
  // The same text appended to an answer's buffer.
  virtual void display(map<string, string>* headers, byte_buffer& out) {
    buffer_stream text(out);
    display(headers, static_cast<std::ostream&>(text));
  }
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

// The rules of a game's position. The classic pages show a board and
// answer its requests through a node of their own (board_node).
class board : public gc_object {
 public:
  board() : g(nullptr), clocks(nullptr), clone_flag(false) {}
  virtual ~board() {}
  virtual bool is_associated() const { return g != nullptr; }
  virtual int is_legal_move(move& m, int p) const = 0;
  // move_made or move_refused.
  virtual move_result apply(move& m, int p) = 0;
  // 1 when taken back, 0 when not.
  virtual int unapply(move& m, int p) = 0;
  // -1 while undecided, else the winner's number.
  virtual int winner() = 0;
  virtual bool valid_move_available(int p) const = 0;
  virtual move_generator* valid_moves(int p) const = 0;
  virtual long eval_move_delta(int p, move& m, int mover) const = 0;
  virtual long evaluate(int p) const = 0;
  virtual board* clone() const = 0;
  virtual long suggest_time(long remaining) const = 0;
  // This board when tag names its class (or a tagged base), else null. A
  // board class with a tag overrides both forms; the const form answers
  // null for boards that have none.
  virtual void* force(unsigned long& tag) = 0;
  virtual const void* force(unsigned long& tag) const;
  // Ties the board to its game, whose clocks `clocks` reads (may be null).
  virtual void associate(game* gm, const clock_reader* clocks = nullptr);

  game* get_game() const { return g; }
  bool is_clone() const { return clone_flag; }
  void clone_part(board& to) const;

 protected:
  game* g;
  const clock_reader* clocks;
  bool clone_flag;
};

// Walks a game's recorded moves, reading the history live.
class history_gen : public generator<move*> {
 public:
  explicit history_gen(const array<move*>* moves)
      : position(0), history(moves) {}
  bool get(move*& m) override;

 private:
  int position;
  const array<move*>* history;
};

// x as a T when its class tag says it is one (or derives from one), else
// null: the one place where the answer of force is converted.
template <class T, class From>
T* tag_cast(From& x) {
  return static_cast<T*>(x.force(T::typeinfo));
}
template <class T, class From>
const T* tag_cast(const From& x) {
  return static_cast<const T*>(x.force(T::typeinfo));
}

#endif
