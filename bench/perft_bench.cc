// Speed of the move generator and of the evaluation: perft leaf counts per
// second from the start and from a middlegame position, and the cost of one
// eval_move_delta.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <cstdio>
#include <sstream>

#include "antichess_board.h"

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
