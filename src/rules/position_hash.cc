// Position keys: the fixed table of random keys and the two ways of
// working a key out (whole, and from the squares one move changes).
#include "position_hash.h"

#include "piece.h"

namespace {

typedef chess_display_board cdb;

// A fixed sequence of well-mixed 64-bit numbers (the splitmix64 steps), so
// that keys are the same in every process: a search's worker and the
// tests agree on them.
constexpr std::uint64_t mix(std::uint64_t n) {
  std::uint64_t z = n * 0x9E3779B97F4A7C15ULL + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// One key per colour (white 0, black 1), kind of piece and square.
struct key_table {
  std::uint64_t piece[2][8][64];
  std::uint64_t black_to_move;
  constexpr key_table() : piece(), black_to_move(mix(2 * 8 * 64)) {
    for (int c = 0; c < 2; c++)
      for (int k = 0; k < 8; k++)
        for (int s = 0; s < 64; s++)
          piece[c][k][s] = mix(static_cast<std::uint64_t>((c * 8 + k) * 64 + s));
  }
};

constexpr key_table keys;

// The key of a piece of kind k and colour c on square s; 0 for an empty
// square.
inline std::uint64_t square_key(int k, int c, square_at s) {
  if (k == cdb::none || k == cdb::invalid) return 0;
  int side = c == cdb::black ? 1 : 0;
  return keys.piece[side][k & 7][s.index()];
}

}  // namespace

std::uint64_t piece_key(int k, int c, int s) {
  return square_key(k, c, square_at::at_index(s));
}

std::uint64_t black_to_move_key() { return keys.black_to_move; }

std::uint64_t position_hash(const chess_display_board& b) {
  std::uint64_t h = b.current_player() == 1 ? keys.black_to_move : 0;
  for (int i = 0; i < 64; i++) {
    square_at at = square_at::at_index(i);
    cdb::square_content s = b.fetch(at);
    h ^= square_key(s.piece_type, s.piece_color, at);
  }
  return h;
}

std::uint64_t hash_after(std::uint64_t h, const chess_display_board& b,
                         const listed_move& m) {
  cdb::square_content from = b.fetch(m.from);
  int arrives = m.promotion ? promotion_piece : from.piece_type;
  h ^= square_key(from.piece_type, from.piece_color, m.from);
  h ^= square_key(m.taken, m.color_taken, m.to);
  h ^= square_key(arrives, from.piece_color, m.to);
  return h ^ keys.black_to_move;
}
