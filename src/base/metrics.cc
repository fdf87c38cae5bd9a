/*
 * Keeps the process's counters and histograms in memory and writes them out in the Prometheus text
 * format. The families table declares what exists; the registry makes one series per label set at
 * first use, and count, observe and value look a series up by its exact name and labels. Since
 * observe keeps the buckets cumulative, text can print them as they stand. No lock guards the
 * numbers, so calls must not overlap between threads.
 */
#include "metrics.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "check.h"

namespace metrics {
namespace {

// Seconds: from a millisecond to half a minute.
const double latency_bounds[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                 0.1,   0.25,   0.5,   1,    2.5,   5,
                                 10,    30};
// A sync round: a disk's flush, from half a millisecond to seconds.
const double sync_bounds[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                              0.05,   0.1,   0.25,   0.5,   1,    2.5,
                              5,      10};

// One declared metric. bounds is not copied, so it must point to an array that lives as long as
// the program, with bound_count its length.
struct family {
  const char* name;
  bool histogram;  // else a counter
  const char* help;
  // The label sets, separated by '|' ("" for one series without labels).
  const char* label_sets;
  const double* bounds;
  int bound_count;
};

const int latency_count = sizeof latency_bounds / sizeof latency_bounds[0];
const int sync_count = sizeof sync_bounds / sizeof sync_bounds[0];

// A new metric needs a row here before it is counted. Its label sets must match the callers'
// strings to the letter, quotes included, and no label value may contain '|'.
const family families[] = {
    {"antichess_request_duration_seconds", true,
     "Time from a request's head to its answer, by kind of answer (held "
     "long polls are not counted).",
     "kind=\"page\"|kind=\"state\"|kind=\"action\"", latency_bounds,
     latency_count},
    {"antichess_journal_round_seconds", true,
     "Rounds that bring the games' journals to the disk.", "", sync_bounds,
     sync_count},
    {"antichess_search_queue_wait_seconds", true,
     "Time a computer's search waited for a worker.", "", latency_bounds,
     latency_count},
    {"antichess_games_made_total", false, "Games made (not rebuilt).", "",
     nullptr, 0},
    {"antichess_games_finished_total", false,
     "Games that ended, by how.",
     "reason=\"no_moves\"|reason=\"time\"|reason=\"resignation\"|"
     "reason=\"aborted\"",
     nullptr, 0},
    {"antichess_searches_late_total", false,
     "Searches past their time: still waiting for a worker, or stopped "
     "while running.",
     "stage=\"queued\"|stage=\"running\"", nullptr, 0},
    {"antichess_search_fallbacks_total", false,
     "Moves made by the one-move choice because a search gave none.", "",
     nullptr, 0},
    {"antichess_search_workers_started_total", false,
     "Search worker processes started.", "", nullptr, 0},
    {"antichess_search_workers_killed_total", false,
     "Search worker processes killed, by why.",
     "reason=\"gone\"|reason=\"late\"|reason=\"clock\"|reason=\"cancelled\"|"
     "reason=\"idle\"",
     nullptr, 0},
    {"antichess_refusals_total", false,
     "Requests refused: new games on a full server or past a client's "
     "rate, changes that could not be kept.",
     "reason=\"full\"|reason=\"rate\"|reason=\"unkept\"", nullptr, 0},
};

struct series {
  const family* of;
  std::string labels;
  long total = 0;                // a counter's value, a histogram's count
  double sum = 0;                // a histogram's sum
  std::vector<long> in_bucket;   // observations at most each bound
};

// Every declared series, in the table's order. Plain memory: it holds no
// collected pointer.
std::vector<series>& registry() {
  // Built once, at the first call, and never deleted, so references to a series stay valid and
  // counting still works while the program exits.
  static std::vector<series>* all = [] {
    auto* made = new std::vector<series>();
    for (const family& f : families) {
      std::string sets = f.label_sets;
      size_t at = 0;
      for (;;) {
        size_t bar = sets.find('|', at);
        series s;
        s.of = &f;
        // For the label sets of the late searches the first '|' is at 14: characters 0 to 13 make
        // one series and the search goes on from 15. With no further '|', the rest of the text is
        // the last series.
        s.labels = sets.substr(at, bar == std::string::npos ? bar : bar - at);
        s.in_bucket.assign(static_cast<size_t>(f.bound_count), 0);
        made->push_back(s);
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
    }
    return made;
  }();
  return *all;
}

// Both name and labels must match. A misspelt pair stops the program at the CHECK instead of
// silently starting a new series.
series& find(const char* name, const char* labels) {
  for (series& s : registry())
    if (std::strcmp(s.of->name, name) == 0 && s.labels == labels) return s;
  CHECK(false, "a metric is counted that /metrics does not declare");
  return registry()[0];
}

// Nine significant digits and no trailing zeros, so a bound prints as it is written: 0.0025, 30.
std::string number(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", d);
  return text;
}

// Joins a series' own labels with an extra one: kind="page" and le="0.1" give
// {kind="page",le="0.1"}. With neither, no braces are written.
std::string with(const std::string& labels, const std::string& more) {
  if (labels.empty()) return more.empty() ? "" : "{" + more + "}";
  return "{" + labels + (more.empty() ? "" : "," + more) + "}";
}

}  // namespace

void count(const char* name, const char* labels, long n) {
  series& s = find(name, labels);
  CHECK(!s.of->histogram, "a histogram is counted as a counter");
  s.total += n;
}

// Records one duration in seconds; a negative one counts as 0, so the sum never falls.
void observe(const char* name, const char* labels, double seconds) {
  series& s = find(name, labels);
  CHECK(s.of->histogram, "a counter is given an observation");
  if (seconds < 0) seconds = 0;
  s.total++;
  s.sum += seconds;
  // Every bound that is not below the value is raised, not just the first. A request of 0.02 s
  // leaves the first four latency buckets alone and raises the ten from 0.025 up; one of 45 s
  // raises none and shows only in total.
  for (int i = 0; i < s.of->bound_count; i++)
    if (seconds <= s.of->bounds[i]) s.in_bucket[static_cast<size_t>(i)]++;
}

// For a histogram this is the number of observations, not their sum.
long value(const char* name, const char* labels) {
  return find(name, labels).total;
}

std::string text() {
  std::string out;
  const family* last = nullptr;
  for (const series& s : registry()) {
    const family& f = *s.of;
    // The heading is written when the family changes. This gives one heading per family because
    // the registry keeps a family's series next to each other.
    if (&f != last) {
      out += std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " +
             f.name + (f.histogram ? " histogram\n" : " counter\n");
      last = &f;
    }
    if (!f.histogram) {
      out += f.name + with(s.labels, "") + " " + std::to_string(s.total) + "\n";
      continue;
    }
    for (int i = 0; i < f.bound_count; i++)
      out += std::string(f.name) + "_bucket" +
             with(s.labels, "le=\"" + number(f.bounds[i]) + "\"") + " " +
             std::to_string(s.in_bucket[static_cast<size_t>(i)]) + "\n";
    // The last bucket has no upper bound, so it equals the count of all observations, including
    // those above the highest bound.
    out += std::string(f.name) + "_bucket" + with(s.labels, "le=\"+Inf\"") +
           " " + std::to_string(s.total) + "\n";
    out += std::string(f.name) + "_sum" + with(s.labels, "") + " " +
           number(s.sum) + "\n";
    out += std::string(f.name) + "_count" + with(s.labels, "") + " " +
           std::to_string(s.total) + "\n";
  }
  return out;
}

// Sets the values to zero but keeps the series, with their buckets at full length, since observe
// indexes them by the family's bound count.
void reset() {
  for (series& s : registry()) {
    s.total = 0;
    s.sum = 0;
    s.in_bucket.assign(s.in_bucket.size(), 0);
  }
}

}  // namespace metrics
