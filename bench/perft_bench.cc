// Speed of the move generator and of the evaluation: perft leaf counts per
// second from the start and from a middlegame position, and the cost of one
// eval_move_delta. And the search's own generator against the rules': perft
// from the start to depth 6, from 1,000 random positions to depth 4, and
// every answer on 1,000,000 random and played positions.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "antichess_board.h"
#include "search_board.h"

namespace {

antichess_board* board_from(const char* position) {
  std::istringstream in(position);
  return new antichess_board(in);
}

const char* kStart =
    "rnbqkbnr pppppppp -------- -------- -------- -------- PPPPPPPP RNBQKBNR";
// A middlegame with both sides developed and captures a move away.
const char* kMiddlegame =
    "r-bqkb-r ppp--ppp --np-n-- ----p--- ----P--- --NP---- PPPN-PPP R-BQKB-R";

// Counts leaves; the last ply is counted from the length of the move list.
// Moves are made and taken back without the legality test, since they come
// from the generator.
long perft(antichess_board* b, int depth) {
  int p = b->current_player();
  antichess_move_gen* g = static_cast<antichess_move_gen*>(b->valid_moves(p));
  if (depth == 1) return g->size();
  long leaves = 0;
  move* m;
  while (g->get(m)) {
    chess_capture_move* cm = static_cast<chess_capture_move*>(m);
    b->apply_internal(cm, p);
    leaves += perft(b, depth - 1);
    b->unapply(*cm, p);
  }
  return leaves;
}

// The same walk through the rules' own apply, as the game's players use it.
long perft_checked(antichess_board* b, int depth) {
  int p = b->current_player();
  antichess_move_gen* g = static_cast<antichess_move_gen*>(b->valid_moves(p));
  if (depth == 1) return g->size();
  long leaves = 0;
  move* m;
  while (g->get(m)) {
    b->apply(*m, p);
    leaves += perft_checked(b, depth - 1);
    b->unapply(*m, p);
  }
  return leaves;
}

void run_perft(benchmark::State& state, const char* position, bool checked,
               long expected) {
  antichess_board* b = board_from(position);
  int depth = static_cast<int>(state.range(0));
  long leaves = 0;
  for (auto _ : state) {
    leaves = checked ? perft_checked(b, depth) : perft(b, depth);
    benchmark::DoNotOptimize(leaves);
  }
  if (expected >= 0 && leaves != expected) {
    state.SkipWithError("wrong leaf count");
  }
  state.counters["leaves"] = static_cast<double>(leaves);
  state.counters["leaves/s"] =
      benchmark::Counter(static_cast<double>(leaves) * state.iterations(),
                         benchmark::Counter::kIsRate);
}

void BM_PerftStart(benchmark::State& state) {
  static const long expected[] = {0, 20, 400, 8067, 153299, 2736526, 46383441};
  run_perft(state, kStart, false, expected[state.range(0)]);
}
BENCHMARK(BM_PerftStart)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerftStart)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PerftStartCheckedApply(benchmark::State& state) {
  run_perft(state, kStart, true, 2736526);
}
BENCHMARK(BM_PerftStartCheckedApply)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PerftMiddlegame(benchmark::State& state) {
  run_perft(state, kMiddlegame, false, 366797);
}
BENCHMARK(BM_PerftMiddlegame)->Arg(6)->Unit(benchmark::kMillisecond);

// The search's own board (search_board.h): perft from the start as the
// rules count it, to depth 6.
void BM_SearchBoardPerftStart(benchmark::State& state) {
  static const long expected[] = {0, 20, 400, 8067, 153299, 2736526, 46383441};
  int depth = static_cast<int>(state.range(0));
  search_board s(*board_from(kStart));
  long leaves = 0;
  for (auto _ : state) {
    leaves = s.perft(depth);
    benchmark::DoNotOptimize(leaves);
  }
  if (leaves != expected[depth]) state.SkipWithError("wrong leaf count");
  state.counters["leaves"] = static_cast<double>(leaves);
  state.counters["leaves/s"] =
      benchmark::Counter(static_cast<double>(leaves) * state.iterations(),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchBoardPerftStart)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBoardPerftStart)
    ->Arg(6)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A position of 2 to 32 pieces of any kinds on any squares (pawns on the
// end ranks too, as board files allow), either side to move.
antichess_board* random_position(std::mt19937& rng) {
  const char kinds[] = "PNBRQKpnbrqk";
  std::string squares(64, '-');
  int pieces = 2 + static_cast<int>(rng() % 31);
  for (int i = 0; i < pieces; i++) squares[rng() % 64] = kinds[rng() % 12];
  std::string rows;
  for (int y = 0; y < 8; y++) rows += squares.substr(y * 8, 8) + "\n";
  antichess_board* b = board_from(rows.c_str());
  b->set_player_to_move(static_cast<int>(rng() % 2));
  return b;
}

// Perft to depth 4 from 1,000 random positions, the search's board against
// the rules'.
void BM_SearchBoardPerftRandom(benchmark::State& state) {
  long leaves = 0;
  int differ = 0;
  for (auto _ : state) {
    std::mt19937 rng(2024);
    for (int i = 0; i < 1000; i++) {
      antichess_board* b = random_position(rng);
      long ours = search_board(*b).perft(4);
      if (ours != perft(b, 4)) differ++;
      leaves += ours;
      if ((i & 63) == 0) GC_gcollect();
    }
  }
  if (differ) state.SkipWithError("perft counts differ from the rules'");
  state.counters["positions"] = 1000;
  state.counters["leaves"] = static_cast<double>(leaves);
}
BENCHMARK(BM_SearchBoardPerftRandom)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Everything the search's board answers (differences_from_rules) on
// 1,000,000 positions: half placed at random, half reached by random games
// from the start, each position of a game checked.
void BM_SearchBoardDifferential(benchmark::State& state) {
  const long total = 1000000;
  long checked = 0, differ = 0;
  for (auto _ : state) {
    std::mt19937 rng(99);
    for (long i = 0; i < total / 2; i++) {
      if (!differences_from_rules(random_position(rng)).empty()) differ++;
      checked++;
      if ((i & 1023) == 0) GC_gcollect();
    }
    while (checked < total) {
      antichess_board* b = board_from(kStart);
      for (int ply = 0; ply < 300 && checked < total; ply++) {
        if (!differences_from_rules(b).empty()) differ++;
        checked++;
        listed_move moves[max_listed_moves];
        int p = b->current_player();
        int n = b->list_moves(p, moves);
        if (n == 0 || b->winner() != -1) break;
        chess_capture_move m = moves[rng() % n].as_move();
        b->apply_internal(&m, p);
      }
      GC_gcollect();
    }
  }
  if (differ) state.SkipWithError("the search's board differs from the rules");
  state.counters["positions"] = static_cast<double>(checked);
  state.counters["differ"] = static_cast<double>(differ);
}
BENCHMARK(BM_SearchBoardDifferential)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One generation from the start, consumed to the end.
void BM_GenerateStart(benchmark::State& state) {
  antichess_board* b = board_from(kStart);
  for (auto _ : state) {
    move_generator* g = b->valid_moves(0);
    move* m;
    int n = 0;
    while (g->get(m)) n++;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_GenerateStart);

// eval_move_delta of a quiet move and of a capture.
void BM_EvalMoveDelta(benchmark::State& state, const char* position,
                      const char* text) {
  antichess_board* b = board_from(position);
  chess_capture_move m;
  stomove(text, m, b);
  long v = 0;
  for (auto _ : state) {
    v = b->eval_move_delta(0, m, 0);
    benchmark::DoNotOptimize(v);
  }
  state.counters["value"] = static_cast<double>(v);
}
BENCHMARK_CAPTURE(BM_EvalMoveDelta, quiet_start, kStart, "e2-e4");
BENCHMARK_CAPTURE(BM_EvalMoveDelta, capture,
                  "rnbqkbnr ppp-pppp -------- ---p---- ----P--- -------- "
                  "PPPP-PPP RNBQKBNR",
                  "e4xd5");

}  // namespace

int main(int argc, char** argv) {
  GC_INIT();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
