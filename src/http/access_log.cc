/*
 * Builds one text line per answered request and gathers the lines in memory, writing them to an
 * append-only file once flush_bytes have collected or when flush() is called. A line joins the
 * client's address, a time stamp, the request line, status, size and two headers, and text taken
 * from the request is escaped so that it cannot end its quotes or its line early. Query values
 * under secret-looking names are replaced by an ellipsis. Failed opens and writes are counted in
 * failures_, and the caller gets no error.
 */
#include "access_log.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "client_address.h"
#include "request_head.h"

namespace {

const char* const ellipsis = "\xe2\x80\xa6";  // "…"

std::string lower(const std::string& s) {
  std::string out;
  for (char c : s)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// A header's value, or "-" when the request has none.
std::string header_or_dash(map<string, string>* headers, const char* name) {
  string value;
  if (!headers || !find_header(headers, name, value)) return "-";
  return access_log::escaped(std_of(value));
}

}  // namespace

access_log::access_log(const std::string& path, const std::string& trusted_proxy,
                       bool timed)
    : path_(path), proxy_(trusted_proxy), timed_(timed), fd_(-1) {
  reopen();
}

// The new file is opened before the old one is closed, so a failed open leaves logging where it
// was. Pending lines are not written here: they go to whichever file is open at the next flush.
void access_log::reopen() {
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                  0640);
  if (fd < 0) {
    failures_++;
    std::perror(("open the access log " + path_).c_str());
    return;  // the old file, if any, is kept
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The parts match anywhere in the lowercased name, so "API_Key" is hidden and so is "monkey";
// "seat" counts only as the whole name or before an underscore, so "seating" is shown.
bool access_log::secret_name(const std::string& name) {
  std::string n = lower(name);
  static const char* const parts[] = {"key",    "pass",    "token", "secret",
                                      "auth",   "session", "cookie",
                                      "signature"};
  for (const char* p : parts)
    if (n.find(p) != std::string::npos) return true;
  return n.compare(0, 5, "seat_") == 0 || n == "seat" || n == "sig";
}

std::string access_log::escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // A newline becomes \x0A. The backslash is escaped too, so that a literal \x0A sent by a
    // client reads differently from an escaped byte.
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string access_log::request_line(const request_head& head) {
  if (head.headers == nullptr) return "-";
  std::string target = std_of(head.target);
  size_t question = target.find('?');
  std::string line = escaped(std_of(head.method)) + " ";
  // Without a question mark, question is npos and substr takes the whole target.
  line += escaped(target.substr(0, question));
  if (question != std::string::npos) {
    // Each field's name as sent; its value too unless the name is a
    // secret's. Names are judged decoded only as far as case goes: a name
    // that hides a secret's behind escapes is hidden too (any % in it).
    std::string query = target.substr(question + 1);
    line += "?";
    size_t at = 0;
    // The bound is <= so that an empty last field is kept: "a=1&" has size 4, and the pass at 4
    // adds the closing "&".
    for (bool first = true; at <= query.size(); first = false) {
      size_t amp = query.find('&', at);
      if (amp == std::string::npos) amp = query.size();
      std::string field = query.substr(at, amp - at);
      size_t eq = field.find('=');
      std::string name = field.substr(0, eq);
      if (!first) line += "&";
      line += escaped(name);
      if (eq != std::string::npos) {
        line += "=";
        if (secret_name(name) || name.find('%') != std::string::npos)
          line += ellipsis;
        else
          line += escaped(field.substr(eq + 1));
      }
      at = amp + 1;
    }
  }
  if (head.protocol.length() > 0) line += " " + escaped(std_of(head.protocol));
  return line;
}

void access_log::answered(const request_head& head, const std::string& peer,
                          int status, long body_bytes, long long duration_us) {
  time_t now = ::time(nullptr);
  // The stamp is formatted again only when the second changes; answers within the same second
  // share it.
  if (now != stamp_second_) {
    stamp_second_ = now;
    tm local;
    ::localtime_r(&now, &local);
    char text[64];
    ::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S %z", &local);
    stamp_ = text;
  }
  std::string client = client_of(peer, head.headers, proxy_, true);
  if (client.empty()) client = "-";
  pending_ += escaped(client);
  pending_ += " - - [";
  pending_ += stamp_;
  pending_ += "] \"";
  pending_ += request_line(head);
  pending_ += "\" ";
  pending_ += std::to_string(status);
  pending_ += " ";
  pending_ += body_bytes > 0 ? std::to_string(body_bytes) : "-";
  pending_ += " \"";
  pending_ += header_or_dash(head.headers, "referer");
  pending_ += "\" \"";
  pending_ += header_or_dash(head.headers, "user-agent");
  pending_ += "\"";
  if (timed_) {
    char seconds[32];
    // 1234567 microseconds are written as 1.234567.
    std::snprintf(seconds, sizeof seconds, " %lld.%06lld",
                  duration_us / 1000000, duration_us % 1000000);
    pending_ += seconds;
  }
  pending_ += "\n";
  pending_lines_++;
  if (pending_.size() >= flush_bytes) flush();
}

void access_log::flush() {
  if (pending_.empty()) return;
  size_t done = 0;
  // With no file open the batch is discarded, so pending_ cannot grow without end.
  bool failed = fd_ < 0;
  while (!failed && done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failed = true;
    }
  }
  if (failed) {
    failures_++;
    // The whole batch counts as dropped, even if a part was written before the error.
    dropped_ += pending_lines_;
  }
  pending_.clear();
  pending_lines_ = 0;
  // Memory taken by a burst is given back.
  if (pending_.capacity() > 4 * flush_bytes) std::string().swap(pending_);
}
