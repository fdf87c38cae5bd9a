/*
 * Turns SIGTERM, SIGINT and SIGHUP into reads on a descriptor the server's loop watches, so that
 * stopping the server and reopening the log run as ordinary loop work and not inside a signal
 * handler.
 */
#include "stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "access_log.h"
#include "http_server.h"
#include "service_notify.h"

stop_signals::stop_signals(http_server* server, long long grace_ms,
                           access_log* log)
    : server_(server), grace_ms_(grace_ms), log_(log), fd_(-1) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // Blocked first: an unblocked signal would take its usual action instead of waiting to be read.
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0 ||
      (fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC)) < 0) {
    std::perror("take the stop signals");
    std::exit(1);
  }
  server_->watch(fd_, 0, this);
}

void stop_signals::readable(int fd) {
  signalfd_siginfo info;
  while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    int signal = static_cast<int>(info.ssi_signo);
    if (signal == SIGHUP) {
      if (log_) log_->reopen();
      continue;
    }
    // Only the first stop signal is recorded and announced; later ones just call stop again.
    if (stopped_by_ == 0) {
      stopped_by_ = signal;
      notify_service("STOPPING=1");
    }
    server_->stop(grace_ms_);
  }
}

void stop_signals::timed_out(int) {}
