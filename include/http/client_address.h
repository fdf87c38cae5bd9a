// Who a request comes from: the connection's own address, or, behind a
// trusted proxy, the address the proxy says it forwards for.
#ifndef ANTICHESS_CLIENT_ADDRESS_H
#define ANTICHESS_CLIENT_ADDRESS_H

#include <sys/socket.h>

#include <string>

#include "str.h"
#include "template/bhash"

// The address in text written the one usual way (an IPv4 address in IPv6
// clothing as IPv4), or empty when text is no address; an IPv6 address as
// its /64 network ("2001:db8::/64") unless whole.
std::string address_of(const std::string& text, bool whole);

// The socket address of host (an IPv4 or IPv6 address in text) and port,
// with its length; false, leaving them alone, when host is no address.
bool socket_address(const std::string& host, int port, sockaddr_storage& out,
                    socklen_t& length);

// The address named by one hop of X-Forwarded-For, read strictly: an IPv4
// address alone or with a port ("203.0.113.9", "203.0.113.9:5555"), an
// IPv6 address alone or in brackets with a port ("2001:db8::7",
// "[2001:db8::7]:443"). Empty for anything else ("unknown", "",
// "[2001:db8::7]", a name, garbage).
std::string forwarded_address(const std::string& hop);

// The client a trusted proxy names in a form that cannot be read: one
// client of its own (one allowance of new games), never the proxy, never
// on the loopback interface.
extern const char* const unknown_client;

// The client of a request from peer (the connection's address) with the
// request's headers: peer itself, or, when peer is trusted_proxy (empty:
// none) and the request has an X-Forwarded-For, the address its last hop
// names (the address the proxy saw; see forwarded_address), else
// unknown_client. Written as address_of writes it (whole or by /64); peer
// as it came when it is no address.
std::string client_of(const std::string& peer, map<string, string>* headers,
                      const std::string& trusted_proxy, bool whole);

#endif
