// A connection's phases by name (for /metrics).
#include "connection.h"

const char* const connection::phase_names[phase_count] = {
    "reading",  "waiting", "answered",      "parked",   "made",
    "in_round", "writing", "between_parts", "draining", "closed"};
