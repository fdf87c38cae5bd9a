// The pool of spare answer buffers.
#include "buffer_pool.h"

#include <utility>
#include <vector>

namespace {

const size_t spare_buffers_kept = 64;
const size_t spare_buffer_most = 256 * 1024;
// One list per thread, so no lock is needed.
thread_local std::vector<byte_buffer> spare_buffers;

}  // namespace

namespace buffer_pool {

// With no spare, out stays as it was.
void take(byte_buffer& out) {
  if (spare_buffers.empty()) return;
  out = std::move(spare_buffers.back());
  spare_buffers.pop_back();
}

void give_back(byte_buffer& out) {
  if (out.capacity() == 0) return;
  // With both limits a thread keeps at most 64 buffers of 256 KiB, 16 MiB in all.
  if (out.capacity() > spare_buffer_most ||
      spare_buffers.size() >= spare_buffers_kept) {
    out.release();
    return;
  }
  out.clear();
  spare_buffers.push_back(std::move(out));
}

}  // namespace buffer_pool
