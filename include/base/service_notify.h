// Tells the service manager how the server is doing, by the notify socket
// protocol: when NOTIFY_SOCKET names a datagram socket (a path, or '@'
// and a name in the abstract namespace), a state such as "READY=1" or
// "STOPPING=1" (lines NAME=value) is sent to it as one datagram. Without
// NOTIFY_SOCKET nothing is sent. The send never waits.
#ifndef ANTICHESS_SERVICE_NOTIFY_H
#define ANTICHESS_SERVICE_NOTIFY_H

#include <string>

// Sends state; true when it was sent, false without a socket to send to or
// when the send failed.
bool notify_service(const std::string& state);

#endif
