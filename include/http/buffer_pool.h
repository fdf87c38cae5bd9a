// The answer buffers of closed connections, kept for the next answers: an
// answer then writes into memory that is already there, instead of growing
// a new buffer and handing it back for each. A few, of a page's size or so.
#ifndef ANTICHESS_BUFFER_POOL_H
#define ANTICHESS_BUFFER_POOL_H

#include "byte_buffer.h"

namespace buffer_pool {

// Gives out an empty buffer kept (out is left as it is when none is).
void take(byte_buffer& out);
// Keeps out's memory for a later answer, or lets it go when the pool is
// full or out is large; out is empty after.
void give_back(byte_buffer& out);

}  // namespace buffer_pool

#endif
