// Square names and move texts, written and read.
#include "square_at.h"

// Takes the file letter in either case, so E4 and e4 both give file 4 and rank 3. A refused text
// leaves out unchanged.
bool square_at::from_text(std::string_view text, square_at& out) {
  if (text.size() != 2) return false;
  char file = text[0];
  if (file >= 'A' && file <= 'H') file = static_cast<char>(file - 'A' + 'a');
  if (file < 'a' || file > 'h') return false;
  char rank = text[1];
  if (rank < '1' || rank > '8') return false;
  out = square_at(file - 'a', rank - '1');
  return true;
}

std::string move_text(move_path p, bool capture) {
  return p.from.name() + (capture ? 'x' : '-') + p.to.name();
}

std::string move_display_text(move_path p) {
  return p.from.name() + "->" + p.to.name();
}

bool read_move_text(std::string_view text, move_path& out) {
  if (text.size() != 5) return false;
  move_path p;
  // The middle character is not looked at: e2-e4 and e2xe4, the two forms move_text writes, give
  // the same path.
  if (!square_at::from_text(text.substr(0, 2), p.from) ||
      !square_at::from_text(text.substr(text.size() - 2), p.to))
    return false;
  out = p;
  return true;
}
