#include "creation_limits.h"

#include <arpa/inet.h>

#include <cstring>

#include "request.h"
#include "request_head.h"

namespace {

const long long minute_us = 60LL * 1000 * 1000;

// The address in text written the one usual way (an IPv4 address in IPv6
// clothing as IPv4), or empty when text is no address; as it is counted
// (an IPv6 address as its /64 network) unless whole.
std::string address_of(const std::string& text, bool whole) {
  in_addr v4;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    char out[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  unsigned char v6[16];
  if (::inet_pton(AF_INET6, text.c_str(), v6) != 1) return "";
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0,    0,
                                           0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6, mapped, sizeof mapped) == 0) {
    std::memcpy(&v4, v6 + 12, 4);
    char out[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  if (!whole) std::memset(v6 + 8, 0, 8);
  char out[INET6_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET6, v6, out, sizeof out)) return "";
  return whole ? std::string(out) : std::string(out) + "/64";
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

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
  std::string peer = std_of(req->peer());
  std::string counted = address_of(peer, false);
  if (counted.empty()) counted = peer;
  std::string proxy = address_of(trusted_proxy, true);
  string forwarded;
  if (!proxy.empty() && address_of(peer, true) == proxy &&
      find_header(req->headers(), "x-forwarded-for", forwarded)) {
    std::string hops = std_of(forwarded);
    size_t comma = hops.rfind(',');
    std::string last = trimmed(
        comma == std::string::npos ? hops : hops.substr(comma + 1));
    std::string hop = address_of(last, false);
    if (!hop.empty()) counted = hop;
  }
  return str_of(counted);
}
