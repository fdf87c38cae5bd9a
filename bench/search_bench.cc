// Search throughput and memory: move nodes built per second by one
// decision with a fixed budget, on the start position and on a
// middlegame, and the heap one search needs.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "alpha_beta_search.h"
#include "antichess_board.h"
#include "game.h"
#include "machine_player.h"

namespace {

const char* start_rows =
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

// Both sides have traded a few pieces; white to move.
const char* middle_rows =
    "r-bqk--r\npp---ppp\n--n--n--\n--p-p---\n"
    "----P---\n--NP-N--\nPP---PPP\nR-BQK--R\n";

// A fresh game whose white machine gets `budget` milliseconds to think:
// the clock is set so that the board's suggested share equals the budget.
machine_player* make_game(const char* rows, long budget) {
  std::istringstream in(rows);
  antichess_board* b = new antichess_board(in);
  // A board read from text counts its pieces then as the starting ones, so
  // suggest_time sees no capture yet and gives a thirtieth of the clock.
  long share = 30;
  machine_player* w = new machine_player(budget * share, false);
  machine_player* k = new machine_player(budget * share, false);
  new game(b, w, k, "http://bench/1/", "", true);
  return w;
}

void search(benchmark::State& state, const char* rows) {
  long budget = state.range(0);
  long nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    machine_player* w = make_game(rows, budget);
    GC_gcollect();
    state.ResumeTiming();
    w->try_move();
    nodes += machine_player::last_nodes;
  }
  state.counters["nodes"] =
      benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
  state.counters["nodes_per_s"] =
      benchmark::Counter(nodes, benchmark::Counter::kIsRate);
}

void BM_SearchStart(benchmark::State& state) { search(state, start_rows); }
void BM_SearchMiddlegame(benchmark::State& state) {
  search(state, middle_rows);
}
BENCHMARK(BM_SearchStart)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMiddlegame)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The stronger levels' search to a fixed depth (the budget is far larger):
// positions visited per second.
void BM_AlphaBetaDepth(benchmark::State& state, const char* rows) {
  search_level how{static_cast<int>(state.range(0)), 100, 0, 0};
  long nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::istringstream in(rows);
    antichess_board* b = new antichess_board(in);
    state.ResumeTiming();
    alpha_beta_search s(how, 1);
    listed_move chosen;
    s.choose(b, 600000, chosen);
    nodes += s.report().nodes;
  }
  state.counters["nodes"] =
      benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
  state.counters["nodes_per_s"] =
      benchmark::Counter(nodes, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_AlphaBetaDepth, start, start_rows)
    ->Arg(7)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Developed, captures a move away, white to move with a choice.
const char* open_middle_rows =
    "r-bqkb-r\nppp--ppp\n--np-n--\n----p---\n"
    "----P---\n--NP----\nPPPN-PPP\nR-BQKB-R\n";
BENCHMARK_CAPTURE(BM_AlphaBetaDepth, middlegame, open_middle_rows)
    ->Arg(6)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The decisions of one game to a fixed depth, with the table and history
// kept from one to the next (Arg 1) or each with a table of its own (Arg
// 0): positions visited by all of them. The game's moves are fixed
// beforehand, so both ways search the same positions.
void BM_KeptMemory(benchmark::State& state) {
  bool keep = state.range(0) != 0;
  const int depth = 6, plies = 40;
  search_level how{depth, 100, 0, 0};
  // The line: each side's choice at depth 4 from the developed position.
  std::vector<std::string> positions;
  std::vector<listed_move> line;
  {
    std::istringstream in(open_middle_rows);
    antichess_board* b = new antichess_board(in);
    for (int ply = 0; ply < plies && b->winner() == -1; ply++) {
      alpha_beta_search s(search_level{4, 100, 0, 0}, 1);
      listed_move m;
      if (!s.choose(b, 600000, m)) break;
      line.push_back(m);
      chess_capture_move cm = m.as_move();
      b->apply(cm, b->current_player());
    }
  }
  long nodes = 0;
  for (auto _ : state) {
    // Each side keeps its own, as each computer has its worker's.
    search_memory white(search_memory::worker_table_bytes),
        black(search_memory::worker_table_bytes);
    std::istringstream in(open_middle_rows);
    antichess_board* b = new antichess_board(in);
    std::uint64_t decision = 0;
    for (const listed_move& m : line) {
      search_memory& memory = b->current_player() == 0 ? white : black;
      memory.begin(keep ? 0 : ++decision, alpha_beta_search::table_bytes(how));
      alpha_beta_search s(how, 1, &memory);
      listed_move chosen;
      s.choose(b, 600000, chosen);
      nodes += s.report().nodes;
      chess_capture_move cm = m.as_move();
      b->apply(cm, b->current_player());
    }
  }
  state.counters["nodes"] =
      benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeptMemory)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One search run until the node cap ends it (the budget is far larger):
// the heap it takes, and all the bytes it allocates per move node.
void BM_SearchMemoryAtCap(benchmark::State& state) {
  long saved = machine_player::node_limit;
  machine_player::node_limit = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    machine_player* w = make_game(start_rows, 600000);
    GC_gcollect();
    size_t heap_before = GC_get_heap_size();
    size_t total_before = GC_get_total_bytes();
    state.ResumeTiming();
    w->try_move();
    state.PauseTiming();
    size_t heap_after = GC_get_heap_size();
    size_t total_after = GC_get_total_bytes();
    state.counters["nodes"] = machine_player::last_nodes;
    state.counters["heap_growth_MiB"] =
        (heap_after - heap_before) / (1024.0 * 1024.0);
    state.counters["heap_MiB"] = heap_after / (1024.0 * 1024.0);
    state.counters["alloc_bytes_per_node"] =
        double(total_after - total_before) / machine_player::last_nodes;
    state.ResumeTiming();
  }
  machine_player::node_limit = saved;
}
BENCHMARK(BM_SearchMemoryAtCap)
    ->Arg(200000)
    ->Arg(2000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  GC_INIT();
  // The search writes its progress on the error stream; keep it out of
  // the figures.
  if (!std::freopen("/dev/null", "w", stderr)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
