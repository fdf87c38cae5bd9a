#include "shards.h"

#include <cstdlib>

bool shard_place::read(const std::string& text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size())
    return false;
  for (size_t k = 0; k < text.size(); k++)
    if (k != slash && (text[k] < '0' || text[k] > '9')) return false;
  if (slash > 4 || text.size() - slash - 1 > 4) return false;
  int i = std::atoi(text.substr(0, slash).c_str());
  int n = std::atoi(text.substr(slash + 1).c_str());
  if (n < 1 || n > 1024 || i >= n) return false;
  index = i;
  count = n;
  return true;
}

unsigned long long shard_place::number_from(unsigned long long random) const {
  unsigned long long n = static_cast<unsigned long long>(count);
  unsigned long long i = static_cast<unsigned long long>(index);
  unsigned long long base = random - random % n;
  // base + i may pass the top of the range only when base is the last
  // multiple of n: the one below it is taken then.
  if (base + i < base) base -= n;
  return base + i;
}
