/*
 * Reduces address text to one canonical spelling, fills socket addresses, and chooses the text a
 * request is counted under. client_of normalises the peer first; only when the peer equals the
 * configured proxy does it go on to the forwarding header, whose last entry passes through
 * forwarded_address (port and brackets off) and then address_of (canonical form). The helpers that
 * return text report unreadable input as an empty string, so their results are tested for empty
 * before use. Nothing is kept between calls.
 */
#include "client_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "request_head.h"

namespace {

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  // All blanks or empty: without this return, substr would be given npos and throw.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// A port: one to five digits, at most 65535.
bool port_text(const std::string& text) {
  // Five digits keep value at 99999 or below, so the sum cannot overflow and the range is tested
  // once at the end.
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

bool v4_text(const std::string& text) {
  in_addr a;
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool v6_text(const std::string& text) {
  unsigned char a[16];
  return ::inet_pton(AF_INET6, text.c_str(), a) == 1;
}

}  // namespace

const char* const unknown_client = "unknown";

// Gives the bare address of one hop, or empty when it has none of the accepted forms: IPv4, IPv4
// with a port, bare IPv6, or bracketed IPv6 with a port. The address keeps the spelling it came
// in; address_of makes it canonical.
std::string forwarded_address(const std::string& hop) {
  if (hop.empty()) return "";
  if (hop[0] == '[') {
    size_t close = hop.find(']');
    // Brackets must be followed by a colon and a port: "[::1]:80" gives "::1", while "[::1]" alone
    // gives empty because close + 1 is already the size.
    if (close == std::string::npos || close + 1 >= hop.size() ||
        hop[close + 1] != ':' || !port_text(hop.substr(close + 2)))
      return "";
    std::string inner = hop.substr(1, close - 1);
    return v6_text(inner) ? inner : "";
  }
  size_t colon = hop.find(':');
  if (colon == std::string::npos) return v4_text(hop) ? hop : "";
  // Exactly one colon can only be IPv4 with a port; with two or more, the whole text must read as
  // IPv6.
  if (hop.find(':', colon + 1) == std::string::npos) {
    std::string host = hop.substr(0, colon);
    return v4_text(host) && port_text(hop.substr(colon + 1)) ? host : "";
  }
  return v6_text(hop) ? hop : "";
}

// Parsing and printing again gives each address one spelling, so that results can be compared as
// text. With whole false, an IPv6 address stands for its /64 network; an IPv4 address is given in
// full either way.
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
  // An IPv4-mapped IPv6 address holds the IPv4 address in its last 4 bytes. It is printed as IPv4,
  // so a client has the same text over an IPv4 or a dual-stack socket.
  if (std::memcmp(v6, mapped, sizeof mapped) == 0) {
    std::memcpy(&v4, v6 + 12, 4);
    char out[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  // Clearing 8 of the 16 bytes leaves the 64-bit prefix, so a client that changes addresses within
  // its network keeps one text.
  if (!whole) std::memset(v6 + 8, 0, 8);
  char out[INET6_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET6, v6, out, sizeof out)) return "";
  return whole ? std::string(out) : std::string(out) + "/64";
}

// Accepts numeric addresses only; no name is looked up. The address is built in a local copy, so
// out and length stay untouched when false is returned.
bool socket_address(const std::string& host, int port, sockaddr_storage& out,
                    socklen_t& length) {
  sockaddr_storage a;
  std::memset(&a, 0, sizeof a);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  unsigned short port_bytes = htons(static_cast<unsigned short>(port & 0xffff));
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = port_bytes;
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = port_bytes;
    length = sizeof *v6;
  } else {
    return false;
  }
  out = a;
  return true;
}

std::string client_of(const std::string& peer, map<string, string>* headers,
                      const std::string& trusted_proxy, bool whole) {
  std::string peer_whole = address_of(peer, true);
  // The comparison with the proxy below needs the full address, even when clients are counted by
  // network.
  std::string counted = whole ? peer_whole : address_of(peer, false);
  // Peer text that does not parse is counted as it stands, so the result is not empty merely
  // because parsing failed.
  if (counted.empty()) counted = peer;
  // Without a trusted proxy (the usual case) nothing more is read.
  if (trusted_proxy.empty()) return counted;
  std::string proxy = address_of(trusted_proxy, true);
  string forwarded;
  if (!proxy.empty() && peer_whole == proxy &&
      find_header(headers, "x-forwarded-for", forwarded)) {
    // The proxy names the client, but in no form that can be read: the
    // client is not known, and is never the proxy itself.
    std::string hops = std_of(forwarded);
    // Each proxy appends the address it saw, so only the last entry comes from the trusted one;
    // those before it may be the client's own invention. From "a, b" this takes "b".
    size_t comma = hops.rfind(',');
    std::string last = trimmed(
        comma == std::string::npos ? hops : hops.substr(comma + 1));
    std::string hop = address_of(forwarded_address(last), whole);
    counted = hop.empty() ? unknown_client : hop;
  }
  return counted;
}
