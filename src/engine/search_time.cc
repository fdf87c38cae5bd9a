// The computer's time budgets and pace.
#include "search_time.h"

#include <algorithm>

#include "alpha_beta_search.h"

namespace {

// The caps of levels 1 to 8. Level 1 ends at its node limit (two seconds
// from the start position on an idle development machine, some ten on a
// busy one) before the hard cap; levels 2 to 4 end their last depth in a
// tenth of a second there, so ten seconds is far beyond anything but a
// freak position; levels 5 to 7 stop at their depth and level 8 deepens
// until its time is spent, so they get the whole cap.
const long level_caps_ms[max_level] = {
    move_time_cap_ms, 10000,           10000,           10000,
    move_time_cap_ms, move_time_cap_ms, move_time_cap_ms, move_time_cap_ms};

// The share of a lobby move's budget levels 2 to 7 take at least, and the
// most that share may be (levels 1 and 8 take none: level 1 ends at its
// node limit, level 8 searches until its budget is spent).
const int pace_percent[max_level] = {0, 10, 15, 25, 35, 50, 70, 0};
const long pace_cap_ms[max_level] = {0,    800,  1500, 2500,
                                     4000, 6000, 9000, 0};

// Blitz pace: a fortieth of the time left is what a long game allows; a
// short one gets the part of it that its length allows (all of it from
// blitz_full_ms of time left on, a tenth at a tenth of that), never below
// a quick move's time (blitz_quick_ms, or a sixtieth of the time left when
// that is less); the increment counts half.
const long blitz_full_ms = 24 * 60 * 1000;
const long blitz_quick_ms = 600;
// The top level, which deepens while it may, takes a quarter more.
const int top_level_percent = 125;

int in_range(int level) {
  return std::min(std::max(level, min_level), max_level);
}

}  // namespace

long level_time_cap_ms(int level) {
  return std::min(level_caps_ms[in_range(level) - min_level],
                  move_time_cap_ms);
}

long classic_budget_ms(const board& b, int level, long time_left_ms) {
  return std::min(b.suggest_time(time_left_ms), level_time_cap_ms(level));
}

long blitz_share_ms(long time_left_ms, long increment_ms) {
  long left = std::max(0L, time_left_ms);
  long share = static_cast<long>(static_cast<double>(left) / 40 *
                                 std::min(1.0, static_cast<double>(left) /
                                                   blitz_full_ms));
  share = std::max(share, std::min(left / 60, blitz_quick_ms));
  return share + std::max(0L, increment_ms) / 2;
}

search_pace lobby_pace(int level, long time_left_ms, long increment_ms) {
  int l = in_range(level);
  long left = std::max(0L, time_left_ms);
  long share = blitz_share_ms(left, increment_ms);
  if (l == max_level) share = share * top_level_percent / 100;
  search_pace p;
  // Level 1, the beginner's, ends at its node limit in a second or two on
  // an idle machine; on a busy one its time ends it no later.
  long cap = l == min_level ? 2000 : level_time_cap_ms(l);
  p.budget_ms = std::min({share, left / 2, cap});
  p.least_ms = std::min({share * pace_percent[l - min_level] / 100,
                         pace_cap_ms[l - min_level], left / 4, p.budget_ms});
  return p;
}
