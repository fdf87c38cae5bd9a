// Bitboard move generation for the search.
#include "search_board.h"

#include <set>
#include <sstream>

#include "piece.h"
#include "position_hash.h"

namespace {

// Holds a position as bitboards by colour and by kind, with a kind per square, material sums and a
// hash key beside them, and generates moves from them with precomputed masks. make and unmake
// change the pieces through put and lift, which update all these views together, so moves must be
// taken back in reverse order. Listing and counting offer quiet moves only to a player who has no
// capture. differences_from_rules checks the results against antichess_board.
typedef chess_display_board cdb;
typedef std::uint64_t bits;

// Both bit scans are undefined for zero, so callers test the set first. For the set 0b1010 lowest
// gives 1 and highest gives 3.
inline int lowest(bits b) { return __builtin_ctzll(b); }
inline int highest(bits b) { return 63 - __builtin_clzll(b); }
inline int count(bits b) { return __builtin_popcountll(b); }

// Square s is bit s, with s = rank * 8 + file counted from 0, so rank 1 is bits 0 to 7 and rank 8
// bits 56 to 63.
const bits rank_1 = 0xFFULL, rank_8 = rank_1 << 56;

// The eight directions of directions[] (piece.h): the straight ones, then
// the diagonals; those that go up the board find their first piece at the
// lowest bit, the others at the highest.
struct tables {
  bits ray[8][64];  // from a square to the edge, the square excluded
  bool up[8];
  bits knight[64], king[64];
  // The squares a pawn of each colour takes on from each square.
  bits pawn_takes[2][64];
  // Indexed by cdb colour, not by player number, which is why put and lift go through colour_of.
  std::uint64_t key[8][3][64];  // by kind, colour and square
  int weight[8];
  tables() {
    for (int d = 0; d < 8; d++) {
      const step& st = directions[d];
      up[d] = st.dy > 0 || (st.dy == 0 && st.dx > 0);
      for (int s = 0; s < 64; s++) {
        bits r = 0;
        int x = s & 7, y = s >> 3;
        for (;;) {
          x += st.dx;
          y += st.dy;
          if (x < 0 || x > 7 || y < 0 || y > 7) break;
          r |= bits(1) << (y * 8 + x);
        }
        ray[d][s] = r;
      }
    }
    for (int s = 0; s < 64; s++) {
      knight[s] = jumps(s, knight_jumps);
      king[s] = jumps(s, king_steps);
      for (int p = 0; p < 2; p++) {
        bits t = 0;
        // For a pawn on its last rank y falls off the board, which leaves the set empty.
        int y = (s >> 3) + pawn_forward(p);
        for (int file : pawn_capture_files) {
          int x = (s & 7) + file;
          if (x >= 0 && x <= 7 && y >= 0 && y <= 7) t |= bits(1) << (y * 8 + x);
        }
        pawn_takes[p][s] = t;
      }
    }
    for (int k = 0; k < 8; k++) {
      weight[k] = static_cast<int>(piece_kinds[k].weight);
      for (int c = 0; c < 3; c++)
        for (int s = 0; s < 64; s++) key[k][c][s] = piece_key(k, c, s);
    }
  }
  // File and rank are tested apart so that a step off the side does not wrap: from square 7 a step
  // of one file right gives x = 8, which as a bare index would be square 8 on the next rank. steps
  // must have eight entries.
  static bits jumps(int s, const step* steps) {
    bits t = 0;
    for (int i = 0; i < 8; i++) {
      int x = (s & 7) + steps[i].dx, y = (s >> 3) + steps[i].dy;
      if (x >= 0 && x <= 7 && y >= 0 && y <= 7) t |= bits(1) << (y * 8 + x);
    }
    return t;
  }
};

// Built on the first call and only read after that.
const tables& table() {
  static const tables t;
  return t;
}

// The squares a slider on s reaches along direction d, up to and with the
// first piece of `all` in the way.
inline bits slide(const tables& t, int d, int s, bits all) {
  bits r = t.ray[d][s];
  bits block = r & all;
  // The blocker's own ray is cut off the slider's. From square 0 towards 7 with a piece on 3, 0xFE
  // ^ 0xF0 leaves 0x0E, squares 1 to 3. The blocker stays in whatever its colour, so callers mask
  // the result.
  if (block) r ^= t.ray[d][t.up[d] ? lowest(block) : highest(block)];
  return r;
}
inline bits straight(const tables& t, int s, bits all) {
  return slide(t, 0, s, all) | slide(t, 1, s, all) | slide(t, 2, s, all) |
         slide(t, 3, s, all);
}
inline bits diagonal(const tables& t, int s, bits all) {
  return slide(t, 4, s, all) | slide(t, 5, s, all) | slide(t, 6, s, all) |
         slide(t, 7, s, all);
}

// Where the piece of kind k on s goes (pawns aside), whatever stands there.
inline bits reach(const tables& t, int k, int s, bits all) {
  switch (k) {
    case cdb::knight:
      return t.knight[s];
    case cdb::king:
      return t.king[s];
    case cdb::rook:
      return straight(t, s, all);
    case cdb::bishop:
      return diagonal(t, s, all);
    case cdb::queen:
      return straight(t, s, all) | diagonal(t, s, all);
    default:
      return 0;
  }
}

inline cdb::color colour_of(int p) { return p == 0 ? cdb::white : cdb::black; }

// A pawn's advance of one rank (forward > 0: up the board).
inline bits advance(bits b, int p) { return p == 0 ? b << 8 : b >> 8; }

}  // namespace

search_board::search_board(const chess_display_board& b) {
  table();  // made before any search needs it
  // put adds to these fields and XORs into the key, so they must start at zero.
  colours[0] = colours[1] = 0;
  for (bits& k : kinds) k = 0;
  material_[0] = material_[1] = 0;
  key_ = 0;
  for (int s = 0; s < 64; s++) {
    kind_on[s] = cdb::none;
    cdb::square_content q = b.fetch(square_at::at_index(s));
    if (q.piece_type == cdb::none || q.piece_type == cdb::invalid) continue;
    put(s, q.piece_type, q.piece_color == cdb::black ? 1 : 0);
  }
  side = b.current_player();
  // Only black to move is hashed, so make and unmake can switch the turn with one XOR.
  if (side == 1) key_ ^= black_to_move_key();
}

// The square must be empty: nothing here removes an earlier piece from the bitboards, the material
// or the key.
void search_board::put(int s, int kind, int colour) {
  const tables& t = table();
  bits at = bits(1) << s;
  colours[colour] |= at;
  kinds[kind] |= at;
  kind_on[s] = static_cast<std::uint8_t>(kind);
  material_[colour] += t.weight[kind];
  key_ ^= t.key[kind][colour_of(colour)][s];
}

// The exact inverse of put, as a second XOR with the same key cancels the first. kind and colour
// must be those of the piece on s, or the views stop agreeing.
void search_board::lift(int s, int kind, int colour) {
  const tables& t = table();
  bits at = bits(1) << s;
  colours[colour] &= ~at;
  kinds[kind] &= ~at;
  kind_on[s] = cdb::none;
  material_[colour] -= t.weight[kind];
  key_ ^= t.key[kind][colour_of(colour)][s];
}

// Appends player p's captures, or else the quiet moves, from out[n] on and returns the new count.
// The caller provides the room.
template <bool Captures>
int search_board::add_moves(int p, listed_move* out, int n) const {
  const tables& t = table();
  const bits own = colours[p], their = colours[1 - p], all = own | their;
  // Slides include their first blocker; this mask drops it when it is p's own, and for quiet moves
  // drops it whatever its colour.
  const bits targets = Captures ? their : ~all;
  const unsigned char taken_colour =
      static_cast<unsigned char>(Captures ? colour_of(1 - p) : cdb::no_color);
  const bits last_ranks = rank_1 | rank_8;
  // A quiet move's square holds nothing: its kind there is none.
  auto put = [&](int from, int s, bool promotion) {
    listed_move& m = out[n++];
    m.from = square_at::at_index(from);
    m.to = square_at::at_index(s);
    m.taken = kind_on[s];
    m.color_taken = taken_colour;
    m.promotion = promotion;
  };
  // pieces & (pieces - 1) clears the lowest set bit, so each piece is visited once: 0b1100 becomes
  // 0b1000, then 0.
  for (bits pieces = own & ~kinds[cdb::pawn]; pieces; pieces &= pieces - 1) {
    int from = lowest(pieces);
    bits to = reach(t, kind_on[from], from, all) & targets;
    for (; to; to &= to - 1) put(from, lowest(to), false);
  }
  const bits pawns = own & kinds[cdb::pawn];
  if (Captures) {
    for (bits each = pawns; each; each &= each - 1) {
      int from = lowest(each);
      for (bits to = t.pawn_takes[p][from] & their; to; to &= to - 1) {
        int s = lowest(to);
        put(from, s, ((bits(1) << s) & last_ranks) != 0);
      }
    }
  } else {
    // Pawns advance all at once, so the origin is worked out from the target: a white pawn landing
    // on 20 came from 12, and one landing on 28 by a double step came from 28 - 16 = 12.
    const int back = p == 0 ? -8 : 8;
    bits one = advance(pawns, p) & ~all;
    // Two ranks from the starting rank (rank 2 for white, 7 for black).
    bits start = p == 0 ? rank_1 << 8 : rank_8 >> 8;
    // The inner mask keeps a pawn from jumping over a piece on the square between.
    bits two = advance(advance(pawns & start, p) & ~all, p) & ~all;
    for (; one; one &= one - 1) {
      int s = lowest(one);
      put(s + back, s, ((bits(1) << s) & last_ranks) != 0);
    }
    for (; two; two &= two - 1) {
      int s = lowest(two);
      put(s + 2 * back, s, false);
    }
  }
  return n;
}

// Captures are compulsory: quiet moves are generated only when there are none. Zero means the side
// to move is stuck.
int search_board::list_moves(listed_move* out) const {
  int n = add_moves<true>(side, out, 0);
  return n > 0 ? n : add_moves<false>(side, out, 0);
}

// Gives the length list_moves would have with p to move, without writing the moves out.
int search_board::count_moves(int p) const {
  const tables& t = table();
  const bits own = colours[p], their = colours[1 - p], all = own | their;
  const bits pawns = own & kinds[cdb::pawn];
  int takes = 0, quiet = 0;
  for (bits pieces = own & ~pawns; pieces; pieces &= pieces - 1) {
    int from = lowest(pieces);
    bits to = reach(t, kind_on[from], from, all);
    takes += count(to & their);
    quiet += count(to & ~all);
  }
  for (bits each = pawns; each; each &= each - 1)
    takes += count(t.pawn_takes[p][lowest(each)] & their);
  // With 2 captures and 20 quiet moves the answer is 2.
  if (takes > 0) return takes;
  bits start = p == 0 ? rank_1 << 8 : rank_8 >> 8;
  bits one = advance(pawns, p) & ~all;
  bits two = advance(advance(pawns & start, p) & ~all, p) & ~all;
  return quiet + count(one) + count(two);
}

bool search_board::has_move(int p) const {
  const tables& t = table();
  const bits own = colours[p], their = colours[1 - p], all = own | their;
  const bits pawns = own & kinds[cdb::pawn];
  // A double step needs no test of its own, since it requires the single step's square to be empty
  // too.
  if (advance(pawns, p) & ~all) return true;
  for (bits each = pawns; each; each &= each - 1)
    if (t.pawn_takes[p][lowest(each)] & their) return true;
  for (bits pieces = own & ~pawns; pieces; pieces &= pieces - 1) {
    int from = lowest(pieces);
    // Captures and quiet moves count alike here, because the duty to capture never leaves a player
    // without a move.
    if (reach(t, kind_on[from], from, all) & ~own) return true;
  }
  return false;
}

// A player with no move wins, whether blocked or out of pieces, and whoever is to move. Player 0
// is tested first and so wins if both are stuck; -1 means both can still move.
int search_board::winner() const {
  if (!has_move(0)) return 0;
  if (has_move(1)) return -1;
  return 1;
}

// m must come from this position's list for the side to move, as the piece is read from the board
// and not from m.
void search_board::make(const listed_move& m) {
  int from = m.from.index(), to = m.to.index();
  int kind = kind_on[from];
  lift(from, kind, side);
  // Must precede put, which overwrites kind_on[to] and would leave the captured piece in the
  // bitboards, material and key.
  if (kind_on[to] != cdb::none) lift(to, kind_on[to], 1 - side);
  put(to, m.promotion ? promotion_piece : kind, side);
  side = 1 - side;
  key_ ^= black_to_move_key();
}

void search_board::unmake(const listed_move& m) {
  // The turn goes back first, so that side below is again the player who made the move.
  side = 1 - side;
  key_ ^= black_to_move_key();
  int from = m.from.index(), to = m.to.index();
  int kind = kind_on[to];
  lift(to, kind, side);
  // The board keeps no trace of a captured piece; its kind comes back from the move itself.
  if (m.taken != cdb::none) put(to, m.taken, 1 - side);
  // After a promotion the piece lifted from the target is the promoted one, so a pawn is put back
  // instead.
  put(from, m.promotion ? cdb::pawn : kind, side);
}

// Counts the move sequences of exactly depth moves. At depth 1 the list's length is the answer,
// with no need to play the moves; a line that ends earlier adds 0.
long search_board::perft(int depth) {
  listed_move moves[max_listed_moves];
  int n = list_moves(moves);
  if (depth <= 1) return depth == 1 ? n : 1;
  long leaves = 0;
  for (int i = 0; i < n; i++) {
    make(moves[i]);
    leaves += perft(depth - 1);
    unmake(moves[i]);
  }
  return leaves;
}

namespace {

std::string move_text(const listed_move& m) {
  return m.from.name() + m.to.name() + (m.promotion ? "=" : "") +
         (m.taken != cdb::none ? "x" + std::to_string(m.taken) + "/" +
                                     std::to_string(m.color_taken)
                               : "");
}

// A set makes the comparison independent of the generators' order. It also merges duplicates, so
// the caller compares the counts as well.
std::set<std::string> texts(const listed_move* moves, int n) {
  std::set<std::string> out;
  for (int i = 0; i < n; i++) out.insert(move_text(moves[i]));
  return out;
}

}  // namespace

// Returns an empty string when both boards agree. b is played on during the check and each move is
// taken back; the static lists mean that calls must not overlap.
std::string differences_from_rules(antichess_board* b) {
  std::ostringstream out;
  search_board s(*b);
  int p = b->current_player();
  static listed_move ours[max_listed_moves], theirs[max_listed_moves];
  int n = s.list_moves(ours);
  int m = b->list_moves(p, theirs);
  if (texts(ours, n) != texts(theirs, m) || n != m)
    out << "moves differ (" << n << " against " << m << "); ";
  for (int q = 0; q < 2; q++) {
    if (s.has_move(q) != b->are_valid_move_available(q, false))
      out << "has_move(" << q << ") differs; ";
    // The rules' list is taken with q to move, then the turn returns to p, which the key
    // comparisons below rely on.
    b->set_player_to_move(q);
    int count = b->list_moves(q, theirs);
    b->set_player_to_move(p);
    if (s.count_moves(q) != count)
      out << "count_moves(" << q << ") " << s.count_moves(q) << " against "
          << count << "; ";
    if (s.material(q) != b->evaluate(q)) out << "material(" << q << ") differs; ";
  }
  if (s.winner() != b->winner()) out << "winner differs; ";
  if (s.key() != position_hash(*b)) out << "key differs; ";
  // Listed afresh because the loop above left player 1's moves in theirs.
  m = b->list_moves(p, theirs);
  for (int i = 0; i < m; i++) {
    chess_capture_move cm = theirs[i].as_move();
    // Both boards play the same move, so their incrementally kept keys, material and turn can be
    // compared one move deep.
    s.make(theirs[i]);
    b->apply_internal(&cm, p);
    if (s.key() != position_hash(*b) || s.material(p) != b->evaluate(p) ||
        s.material(1 - p) != b->evaluate(1 - p) ||
        s.to_move() != b->current_player())
      out << "after " << move_text(theirs[i]) << " the position differs; ";
    s.unmake(theirs[i]);
    b->unapply(cm, p);
  }
  if (s.key() != position_hash(*b)) out << "taking back changed the key; ";
  return out.str();
}
