// Bounds on making games: how many games one client may make in a minute,
// and under which address a client is counted.
#ifndef ANTICHESS_CREATION_LIMITS_H
#define ANTICHESS_CREATION_LIMITS_H

#include <string>

#include "gc_object.h"
#include "str.h"
#include "template/bhash"

class request;

// What each client address did within a sliding minute: at most per_minute
// actions, the share coming back evenly (one action every 60/per_minute
// seconds). An address is kept only while part of its share is used, and
// the table holds at most max_addresses: past that, the addresses whose
// share is whole again are dropped, and when none is, the table starts
// over (every address then has its whole share).
class rate_table : public gc_object {
 public:
  // per_minute 0: no limit (nothing is kept).
  rate_table(long per_minute, int max_addresses);
  rate_table(const rate_table&) = delete;
  rate_table& operator=(const rate_table&) = delete;

  // Microseconds of the monotonic clock until address may act (0: now).
  long long wait_us(const string& address, long long now_us) const;
  // address acted at now_us.
  void note(const string& address, long long now_us);
  int addresses() const { return table_->count(); }

 private:
  void make_room(long long now_us);

  long long interval_us_;  // the time one action's share takes to come back
  int max_addresses_;
  int sweep_at_;  // the size at which whole shares are next dropped
  // For each address, when its share is whole again (later than now).
  map<string, long long>* table_;
};

// The address a request's client is counted under: the connection's own
// (the request's peer), or, when that is trusted_proxy, the last hop of the request's
// X-Forwarded-For (the address the proxy saw), if it is an address. An IPv6
// address counts by its /64 network, which one client usually holds whole.
string client_address(request* req,
                      const std::string& trusted_proxy);

#endif
