// The access log: one line for each answer, in the combined format
//   CLIENT - - [10/Oct/2024:13:55:36 +0000] "GET /path?q=… HTTP/1.1" 200 1234 "REFERER" "USER AGENT"
// or, timed, the same with the answer's duration in seconds at the end
//   ... "REFERER" "USER AGENT" 0.000184
// The client is the connection's address, or behind the trusted proxy the
// address it forwards for. Query values whose names carry secrets are
// written as "…", cookies never; bytes that came from the client are
// escaped (\xHH for control bytes, quotes, backslashes and bytes above
// 0x7e), so no line can be forged or broken. Lines are gathered in memory
// and written once a turn, or at once when many wait; a write that fails
// is counted and its lines dropped, and serving goes on.
#ifndef ANTICHESS_ACCESS_LOG_H
#define ANTICHESS_ACCESS_LOG_H

#include <string>

#include "gc_object.h"
#include "http_server.h"

class access_log : public gc_object, public answer_observer {
 public:
  // path: the file lines are appended to (made when missing). timed: each
  // line ends with the answer's duration in seconds (" 0.000184"), after
  // the combined format's fields.
  access_log(const std::string& path, const std::string& trusted_proxy,
             bool timed = false);
  access_log(const access_log&) = delete;
  access_log& operator=(const access_log&) = delete;

  void answered(const request_head& head, const std::string& peer,
                int status, long body_bytes, long long duration_us) override;
  void turn_done() override { flush(); }

  // Writes what is gathered.
  void flush();
  // Opens the file again (after it was moved aside for rotation).
  void reopen();
  bool open() const { return fd_ >= 0; }
  // Writes that failed (or could not be made: the file would not open),
  // and the lines dropped with them.
  long failures() const { return failures_; }
  long dropped_lines() const { return dropped_; }

  // The request line as the log shows it: the method, the path, the
  // query's names with their values ("…" for a secret's), the protocol;
  // escaped.
  static std::string request_line(const request_head& head);
  // Whether a query field of that name carries a secret (a key, password
  // or token).
  static bool secret_name(const std::string& name);
  // text escaped for the log (see above).
  static std::string escaped(const std::string& text);

  // Lines gathered beyond this many bytes are written at once.
  static const size_t flush_bytes = 64 * 1024;

 private:
  std::string path_;
  std::string proxy_;
  bool timed_;
  int fd_;
  std::string pending_;
  long pending_lines_ = 0;
  long failures_ = 0;
  long dropped_ = 0;
  long long stamp_second_ = -1;
  std::string stamp_;
};

#endif
