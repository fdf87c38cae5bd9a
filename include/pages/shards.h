// Several servers (shards) may share one site behind a proxy: shard i of
// N makes only games numbered n with n % N == i, so that a game's number
// alone tells which shard holds it and the proxy routes by it. Each shard
// has its own data folder, journals and search workers; nothing of a game
// crosses shards.
#ifndef ANTICHESS_SHARDS_H
#define ANTICHESS_SHARDS_H

#include <string>

struct shard_place {
  int index = 0;  // i
  int count = 1;  // N; 1: the server is alone

  // Reads "i/N" (0 <= i < N <= 1024); false, leaving the place alone,
  // for anything else.
  bool read(const std::string& text);
  // The number nearest below (or, at the top of the range, above) random
  // that belongs to this shard.
  unsigned long long number_from(unsigned long long random) const;
};

#endif
