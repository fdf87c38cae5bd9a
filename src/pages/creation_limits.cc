#include "creation_limits.h"

#include "client_address.h"
#include "request.h"

namespace {

const long long minute_us = 60LL * 1000 * 1000;

}  // namespace

rate_table::rate_table(long per_minute, int max_addresses)
    : interval_us_(per_minute > 0 ? minute_us / per_minute : 0),
      max_addresses_(max_addresses < 1 ? 1 : max_addresses),
      sweep_at_(0),
      table_(new map<string, long long>(0)) {
  if (per_minute > 0 && interval_us_ < 1) interval_us_ = 1;
  sweep_at_ = max_addresses_ < 1024 ? max_addresses_ : 1024;
}

long long rate_table::wait_us(const string& address, long long now_us) const {
  if (interval_us_ == 0) return 0;
  long long whole_at = now_us;
  table_->find(address, whole_at);
  if (whole_at < now_us) whole_at = now_us;
  long long over = whole_at + interval_us_ - now_us - minute_us;
  return over > 0 ? over : 0;
}

void rate_table::note(const string& address, long long now_us) {
  if (interval_us_ == 0) return;
  long long whole_at = now_us;
  if (!table_->find(address, whole_at)) make_room(now_us);
  if (whole_at < now_us) whole_at = now_us;
  table_->store(address, whole_at + interval_us_);
  table_->allowAutoResize();
}

void rate_table::make_room(long long now_us) {
  if (table_->count() < sweep_at_) return;
  mapping_generator<string, long long>* all = table_->mappings();
  string address;
  while (all->get(address))
    if (all->value() <= now_us) all->remove();
  GC_free(all);
  if (table_->count() >= max_addresses_ / 2) {
    // Most addresses kept are still within their minute: rather than grow,
    // or sweep again soon, the table starts over.
    table_ = new map<string, long long>(0);
  }
  table_->allowAutoResize();
  // The next sweep waits until the table has doubled, so that sweeping
  // costs a constant share of each address added.
  long long next = 2LL * table_->count();
  if (next < 1024) next = 1024;
  sweep_at_ = next < max_addresses_ ? static_cast<int>(next) : max_addresses_;
}

string client_address(request* req, const std::string& trusted_proxy) {
  return str_of(
      client_of(std_of(req->peer()), req->headers(), trusted_proxy, false));
}
