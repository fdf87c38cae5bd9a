// Negamax with alpha-beta pruning over the rules' own move lists, deepened
// one ply at a time until the time share of the level is spent.
#include "alpha_beta_search.h"

#include <algorithm>

#include "event_loop.h"

namespace {

typedef chess_display_board cdb;

// The levels 2 to 8. Level 2 searches 2 plies and errs on purpose, with
// noise on the scores of its moves; each level from 3 to 7 sees a ply
// further (3 to 7) without erring; level 8 deepens as far as all of its time
// allows. Measured with bench/strength at a second a move: each level wins
// about two games in three against the one below.
const search_level levels[] = {
    {2, 100, 3, 0},     // 2
    {3, 100, 0, 0},     // 3
    {4, 100, 0, 0},     // 4
    {5, 100, 0, 0},     // 5
    {6, 100, 0, 0},     // 6
    {7, 100, 0, 0},     // 7
    {100, 100, 0, 0},   // 8
};

// The line of play is at most this many plies deep, extensions included.
const int max_ply = 128;
// Past the nominal depth, capture chains and single replies are followed
// for at most this many plies.
const int extension_limit = 16;
// What each move of a side adds to its score (the side to move's moves
// less the other's): having a choice is worth a little. Measured in matches
// of the top level against itself with and without it.
const int mobility_weight = 1;
const int infinity = alpha_beta_search::win_score + 1000;
// Scores beyond this are wins or losses found by the search.
const int decided = alpha_beta_search::win_score - 1000;

const search_memory::bound_kind exact = search_memory::exact,
                                lower = search_memory::lower,
                                upper = search_memory::upper;

inline int from_square(const listed_move& m) { return m.from.index(); }
inline int to_square(const listed_move& m) { return m.to.index(); }

// Won and lost scores count the plies from the root; the table keeps them
// counted from the position they belong to.
inline int to_table(int score, int ply) {
  if (score > decided) return score + ply;
  if (score < -decided) return score - ply;
  return score;
}
inline int from_table(int score, int ply) {
  if (score > decided) return score - ply;
  if (score < -decided) return score + ply;
  return score;
}

}  // namespace

bool read_level(const std::string& text, int& level) {
  if (text.size() != 1 || text[0] < '0' + min_level ||
      text[0] > '0' + max_level)
    return false;
  level = text[0] - '0';
  return true;
}

const search_level& level_settings(int level) {
  if (level < 2) level = 2;
  if (level > max_level) level = max_level;
  return levels[level - 2];
}

alpha_beta_search::alpha_beta_search(int level, std::uint64_t seed,
                                     search_memory* given)
    : alpha_beta_search(level_settings(level), seed, given) {}

alpha_beta_search::alpha_beta_search(const search_level& how,
                                     std::uint64_t seed, search_memory* given)
    : settings(how),
      random_state(seed != 0 ? seed : 0x9E3779B97F4A7C15ULL),  // never 0
      memory(given),
      move_stack(std::size_t(max_ply + 1) * max_listed_moves),
      move_scores(max_listed_moves) {
  if (memory == nullptr) {
    // A table of its own, for this search alone.
    own_memory.reset(new search_memory(table_bytes(settings)));
    memory = own_memory.get();
    memory->begin(0, table_bytes(settings));
  }
}

std::uint64_t alpha_beta_search::next_random() {
  // xorshift64*
  random_state ^= random_state >> 12;
  random_state ^= random_state << 25;
  random_state ^= random_state >> 27;
  return random_state * 0x2545F4914F6CDD1DULL;
}

bool alpha_beta_search::time_up() {
  return monotonic_ms() >= deadline_ms;
}

void alpha_beta_search::make(const listed_move& m) { board->make(m); }

int alpha_beta_search::search_move(const listed_move& m, int depth,
                                   int ply, int alpha, int beta,
                                   int reversible,
                                   bool first) {
  int next = irreversible(m) ? 0 : reversible + 1;
  make(m);
  std::uint64_t child = board->key();
  int s;
  if (first) {
    s = -search(depth - 1, ply + 1, -beta, -alpha, child, next);
  } else {
    s = -search(depth - 1, ply + 1, -alpha - 1, -alpha, child, next);
    if (s > alpha && s < beta && !stopped)
      s = -search(depth - 1, ply + 1, -beta, -alpha, child, next);
  }
  unmake(m);
  return s;
}

bool alpha_beta_search::irreversible(const listed_move& m) const {
  return m.taken != cdb::none || board->pawn_on(m.from.index());
}

void alpha_beta_search::unmake(const listed_move& m) { board->unmake(m); }

int alpha_beta_search::evaluate(int moves) const {
  int p = board->to_move();
  int v = board->material(p) - board->material(1 - p);
  // The other side's moves, as if it were to move.
  return v + mobility_weight * (moves - board->count_moves(1 - p));
}

void alpha_beta_search::order(listed_move* moves, int n, int ply, int tt_from,
                              int tt_to) {
  for (int i = 0; i < n; i++) {
    int f = from_square(moves[i]), t = to_square(moves[i]);
    int key = f * 64 + t;
    int s = memory->history(f, t);
    if (f == tt_from && t == tt_to)
      s = 1 << 30;
    else if (key == killers[ply][0])
      s = (1 << 29) + 1;
    else if (key == killers[ply][1])
      s = 1 << 29;
    move_scores[i] = s;
  }
  // Insertion sort: the lists are short, and equal scores keep the rules'
  // order.
  for (int i = 1; i < n; i++) {
    listed_move m = moves[i];
    int s = move_scores[i];
    int j = i - 1;
    while (j >= 0 && move_scores[j] < s) {
      moves[j + 1] = moves[j];
      move_scores[j + 1] = move_scores[j];
      j--;
    }
    moves[j + 1] = m;
    move_scores[j + 1] = s;
  }
}

int alpha_beta_search::search(int depth, int ply, int alpha, int beta,
                              std::uint64_t h, int reversible) {
  nodes++;
  if ((nodes & 1023) == 0 && time_up()) stopped = true;
  if (stopped) return 0;

  int p = board->to_move();
  listed_move* moves = &move_stack[std::size_t(ply) * max_listed_moves];
  int n = board->list_moves(moves);
  // The game is decided when either side has no move at all.
  if (n == 0 || !board->has_move(1 - p)) {
    int w = board->winner();
    if (w != -1) return w == p ? win_score - ply : -(win_score - ply);
  }
  // A position already on this line, with the same side to move: going
  // round in circles wins nothing. Only positions since the last capture
  // or pawn move can recur.
  path[earlier + ply] = h;
  for (int back = ply - 2; back >= -earlier && back >= ply - reversible;
       back -= 2)
    if (path[earlier + back] == h) return 0;
  if (ply >= max_ply) return evaluate(n);

  // Past the nominal depth only forced play goes on: a capture (which
  // the rules make compulsory, so there is no standing still) or a single
  // reply.
  bool forced = n == 1 || moves[0].taken != cdb::none;
  if (depth <= 0 && (!forced || depth <= -extension_limit))
    return evaluate(n);

  int tt_from = 64, tt_to = 64;
  if (const search_memory::entry* e = memory->find(h)) {
    tt_from = e->from;
    tt_to = e->to;
    if (e->depth >= depth) {
      int s = from_table(e->score, ply);
      if (e->bound == exact) return s;
      if (e->bound == lower && s >= beta) return s;
      if (e->bound == upper && s <= alpha) return s;
    }
  }

  order(moves, n, ply, tt_from, tt_to);
  int start_alpha = alpha;
  int best = -infinity;
  int best_i = 0;
  for (int i = 0; i < n; i++) {
    const listed_move m = moves[i];
    int s = search_move(m, depth, ply, alpha, beta, reversible, i == 0);
    if (stopped) return 0;
    if (s > best) {
      best = s;
      best_i = i;
    }
    if (s > alpha) {
      alpha = s;
      if (alpha >= beta) {
        int key = from_square(m) * 64 + to_square(m);
        if (killers[ply][0] != key) {
          killers[ply][1] = killers[ply][0];
          killers[ply][0] = key;
        }
        int& hist = memory->history(from_square(m), to_square(m));
        hist += depth > 0 ? depth * depth : 1;
        if (hist > (1 << 28)) memory->halve_history();
        break;
      }
    }
  }

  memory->store(h, to_table(best, ply), depth,
                best <= start_alpha ? upper : best >= beta ? lower : exact,
                from_square(moves[best_i]), to_square(moves[best_i]));
  return best;
}

std::size_t alpha_beta_search::table_bytes(const search_level& how) {
  return how.max_depth > 5 ? search_memory::worker_table_bytes
                           : std::size_t(1) << 20;
}

bool alpha_beta_search::choose(antichess_board* b, long budget_ms,
                               listed_move& chosen,
                               const std::vector<std::uint64_t>* before) {
  search_board own(*b);
  board = &own;
  last = search_report();
  nodes = 0;
  stopped = false;
  for (auto& k : killers) k[0] = k[1] = -1;
  long long start = monotonic_ms();
  long allowed = std::max(0L, budget_ms) * settings.time_percent / 100;
  deadline_ms = start + allowed;

  std::vector<listed_move> moves(max_listed_moves);
  int n = board->list_moves(moves.data());
  if (n == 0) return false;
  moves.resize(n);
  chosen = moves[0];
  if (n == 1) return true;
  if (settings.random_percent > 0 &&
      static_cast<int>(next_random() % 100) < settings.random_percent) {
    chosen = moves[next_random() % n];
    last.random = true;
    return true;
  }

  // Each root move's error, drawn once for the whole decision.
  std::vector<int> noise(n, 0);
  if (settings.noise > 0)
    for (int& v : noise)
      v = static_cast<int>(next_random() % (2 * settings.noise + 1)) -
          settings.noise;

  // The game's positions before this one come first on the line, so that
  // the search does not go round the circles the game has already made.
  earlier = before ? static_cast<int>(before->size()) : 0;
  path.assign(earlier + max_ply + 1, 0);
  for (int i = 0; i < earlier; i++) path[i] = (*before)[i];
  std::uint64_t h = board->key();
  path[earlier] = h;
  std::vector<int> scores(n, -infinity);
  for (int depth = 1; depth <= settings.max_depth; depth++) {
    int alpha = -infinity;
    int best = -infinity;
    int best_i = -1;
    for (int i = 0; i < n; i++) {
      // With noise every move needs its true score.
      bool noisy = settings.noise > 0;
      int s = search_move(moves[i], depth, 0, noisy ? -infinity : alpha,
                          infinity, earlier, noisy || i == 0);
      if (stopped) break;
      scores[i] = s + noise[i];
      if (scores[i] > best) {
        best = scores[i];
        best_i = i;
      }
      if (s > alpha) alpha = s;
    }
    // A move that finished with the best score so far may be played even
    // when the depth did not end: the earlier best was searched first.
    if (best_i >= 0 && (!stopped || settings.noise == 0)) {
      chosen = moves[best_i];
      last.score = best - noise[best_i];
    }
    if (stopped) break;
    last.depth = depth;
    // The next depth starts with this one's best, then the others by their
    // scores.
    std::vector<int> index(n);
    for (int i = 0; i < n; i++) index[i] = i;
    std::stable_sort(index.begin(), index.end(),
                     [&](int a, int c) { return scores[a] > scores[c]; });
    std::vector<listed_move> sorted_moves(n);
    std::vector<int> sorted_scores(n), sorted_noise(n);
    for (int i = 0; i < n; i++) {
      sorted_moves[i] = moves[index[i]];
      sorted_scores[i] = scores[index[i]];
      sorted_noise[i] = noise[index[i]];
    }
    moves.swap(sorted_moves);
    scores.swap(sorted_scores);
    noise.swap(sorted_noise);
    // A decided game needs no deeper look.
    if (last.score > decided || last.score < -decided) break;
  }
  last.nodes = nodes;
  last.elapsed_ms = static_cast<long>(monotonic_ms() - start);
  return true;
}
