// The archive's database threads: one for writes and one for reads, each
// with its own connection (store), so that a long read (an export) never
// holds back the games being archived, nor they a page. The loop hands
// them jobs and hears of each one's end through a descriptor it watches:
// nothing on the loop ever waits for the database.
//
// A job is a function of the lane's store that touches no collector memory
// (the threads are not the collector's): it reads and writes plain values
// it owns (a shared_ptr to a plain struct, say). Its reply is a collector
// object, kept reachable here until its done() runs on the loop.
#ifndef ANTICHESS_ARCHIVE_WORKER_H
#define ANTICHESS_ARCHIVE_WORKER_H

#include <functional>
#include <string>

#include "archive_store.h"
#include "template/array"
#include "event_loop.h"
#include "gc_object.h"

// What the loop does once a job has run.
class archive_reply : public gc_object {
 public:
  virtual void done() = 0;
};

class archive_worker : public gc_object, public loop_client {
 public:
  enum lane { writes = 0, reads = 1 };
  // where: as make_archive_store. With a loop, the lanes' threads start
  // here; without one (tests, tools), run runs each job at once and its
  // reply after it.
  archive_worker(event_loop* loop, const std::string& where);
  archive_worker(const archive_worker&) = delete;
  archive_worker& operator=(const archive_worker&) = delete;

  // Runs job on lane's thread (in the order given), then reply->done() on
  // the loop (reply may be null). A lane's store is opened before its
  // first job and again after a job failed (answered false); a job whose
  // store cannot be opened is still run: the store's calls then fail at
  // once with the reason, and the job answers false. Without a loop, or
  // once stopped, the job and its reply run at once, here.
  void run(lane l, std::function<bool(archive_store&)> job,
           archive_reply* reply);
  // Jobs given and not yet done, by lane.
  long pending(lane l) const;
  // Whether the last job of the lane found the database reachable.
  bool reachable(lane l) const;
  // The last failure's words (empty while the lanes work).
  std::string last_error() const;
  // Stops the threads once their queued jobs are done, and runs the
  // replies of those jobs; the loop no longer watches the worker. Waits for
  // the database: for the server's end only.
  void stop();

  void readable(int fd) override;
  void timed_out(int fd) override;

 private:
  struct lane_state;
  // The replies of jobs done, in order, for as long as there are some.
  void deliver();
  void run_here(lane l, const std::function<bool(archive_store&)>& job,
                archive_reply* reply);

  event_loop* loop_;
  lane_state* lanes_[2];  // plain memory, shared with the threads
  int signal_;            // eventfd the threads count finished jobs on
  // The replies waiting for their jobs, by lane, in the order given (a
  // lane's jobs end in that order): held here, in collector memory.
  array<archive_reply*>* waiting_[2];
  int head_[2];
  long delivered_[2];
};

#endif
