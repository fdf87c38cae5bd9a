// The server's counters and histograms for /metrics, in one registry that
// any layer adds to with one call. Every family is declared in one table
// (metrics.cc) with its type, help text, labels and a histogram's bounds;
// each declared series is written from the start (at zero), so that rates
// and alerts see it before its first event. A name or label set the table
// does not declare is a fault of the caller (CHECK).
//
// Only the server's own process writes them; a forked search worker
// inherits the numbers and never shows them.
#ifndef ANTICHESS_METRICS_H
#define ANTICHESS_METRICS_H

#include <string>

namespace metrics {

// Adds n to the counter name with labels (e.g. "reason=\"full\"", empty
// for none).
void count(const char* name, const char* labels = "", long n = 1);

// Adds one observation (in seconds) to the histogram name with labels.
void observe(const char* name, const char* labels, double seconds);

// A counter's value, or a histogram's count of observations.
long value(const char* name, const char* labels = "");

// Every declared family in the Prometheus text format.
std::string text();

// Back to zero (for tests).
void reset();

}  // namespace metrics

#endif
