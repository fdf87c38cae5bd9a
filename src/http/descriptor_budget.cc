/*
 * Counts this process's open descriptors from /proc/self/fd, or answers 3 if it cannot be listed.
 */
#include "descriptor_budget.h"

#include <dirent.h>

long descriptors_open_now() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 3;
  long n = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') n++;
  ::closedir(d);
  return n - 1;  // the listing's own
}
