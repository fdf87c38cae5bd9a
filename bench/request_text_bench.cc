// Speed of the request-text work whose cost once grew faster than the
// request: HTML escaping of specials, stripping a file name's slashes,
// parsing a query of many keys and a request head of many header lines.
// Each at 1,000 and 8,000 pieces; times should grow about eightfold.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <string>

#include "html_escape.h"
#include "request_head.h"
#include "url_ops.h"

namespace {

void BM_EscapeSpecials(benchmark::State& state) {
  string in = str_of(std::string(state.range(0), '<'));
  for (auto _ : state) benchmark::DoNotOptimize(html_escape(in).length());
}
BENCHMARK(BM_EscapeSpecials)->Arg(1000)->Arg(8000);

void BM_SafeifySlashes(benchmark::State& state) {
  std::string name;
  for (int i = 0; i < state.range(0); i++) name += "a/";
  string in = str_of(name);
  for (auto _ : state) benchmark::DoNotOptimize(safeify_filename(in).length());
}
BENCHMARK(BM_SafeifySlashes)->Arg(1000)->Arg(8000);

void BM_ParseQueryKeys(benchmark::State& state) {
  std::string query;
  for (int i = 0; i < state.range(0); i++)
    query += "k" + std::to_string(i) + "=v&";
  string in = str_of(query);
  for (auto _ : state) benchmark::DoNotOptimize(parse_query(in));
}
BENCHMARK(BM_ParseQueryKeys)->Arg(1000)->Arg(8000);

// Header lines beyond the cap are refused at the 101st, so the head of many
// lines costs what the first hundred do; the joined form is measured too.
void BM_ParseHeadLines(benchmark::State& state) {
  std::string head = "GET /welcome HTTP/1.0\r\n";
  for (int i = 0; i < state.range(0); i++)
    head += "X-" + std::to_string(i) + ": v\r\n";
  head += "\r\n";
  for (auto _ : state)
    benchmark::DoNotOptimize(parse_request_head(head, false, false).result);
}
BENCHMARK(BM_ParseHeadLines)->Arg(100)->Arg(1000)->Arg(8000);

}  // namespace

int main(int argc, char** argv) {
  GC_INIT();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
