/*
 * Stands in front of the site, answers /healthz and /metrics itself and passes other addresses on
 * to top_node. own_address makes that choice for both ready_for and get, so the two agree.
 * answered counts finished answers in answers_ and records durations; metrics_text later writes
 * these out with gauges read at that moment from the server, the search pool, the archive and
 * other parts, leaving out those not attached. health keeps the result of its folder check for a
 * while, and metrics_text asks it too.
 */
#include "service_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "access_log.h"
#include "byte_buffer.h"
#include "client_address.h"
#include "descriptor_budget.h"
#include "event_loop.h"
#include "game_archive.h"
#include "game_journal.h"
#include "http_response.h"
#include "lobby_share.h"
#include "metrics.h"
#include "request.h"
#include "search_pool.h"
#include "top_node.h"
#include "url_ops.h"

namespace {

http_response* plain(int status, const std::string& text) {
  return new fixed_response(status, "text/plain; charset=utf-8",
                            str_of(text), "no-store");
}

// Resident bytes of process pid (0 when it cannot be read).
long long resident_bytes(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  long long size = 0, resident = 0;
  int got = std::fscanf(f, "%lld %lld", &size, &resident);
  std::fclose(f);
  // The second number in statm counts resident pages, not bytes: with pages of 4096 bytes, 2500
  // pages are 10240000 bytes. A line without two numbers counts as unreadable.
  return got == 2 ? resident * ::sysconf(_SC_PAGESIZE) : 0;
}

// text as a label's value: backslashes, quotes and line ends escaped.
std::string label_text(const std::string& text) {
  // A quote gets a backslash before it, and a line end becomes a backslash and an n, because a raw
  // one would break the metrics text, which has one sample to a line.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// For IPv4 the whole 127 block is loopback, so the beginning is enough; the dot belongs to the
// comparison.
bool loopback(const std::string& address) {
  return address.compare(0, 4, "127.") == 0 || address == "::1";
}

// One metric's head lines.
void head(byte_buffer& out, const char* name, const char* type,
          const char* help) {
  out << "# HELP " << name << " " << help << "\n# TYPE " << name << " "
      << type << "\n";
}

}  // namespace

service_node::service_node(top_node* site, const std::string& folder,
                           const std::string& metrics_from,
                           const std::string& trusted_proxy)
    : site_(site),
      folder_(folder),
      metrics_from_(metrics_from),
      proxy_(trusted_proxy) {
  // The wall clock is needed here, as the time is reported in seconds since the epoch; the
  // intervals elsewhere use monotonic_ms.
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  started_s_ = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Sorts a request for the duration histogram as page, action or state. Null means that it is not
// to be timed at all, which answered tests for.
const char* service_node::latency_kind(const request_head& head) {
  // /NUMBER/api/WORD: the live interface.
  string path = extract_pathname(head.target);
  string rest = rest_components(path);
  if (!text_is(first_component(rest), "api")) return "page";
  string word = first_component(rest_components(rest));
  if (!text_is(word, "state")) return "action";
  map<string, string>* q = parse_query(extract_query(head.target));
  string since;
  // A state request that names since is left out of the timing, so the state figures cover only
  // plain reads.
  if (q && q->find("since", since)) return nullptr;
  return "state";
}

// Gives 1 for healthz, 2 for metrics and 0 for what belongs to the site; get switches on these
// numbers. The word must stand alone: /metrics/x goes to the site.
int service_node::own_address(string uri) {
  string path = extract_pathname(uri);
  if (rest_components(path).length() > 0) return 0;
  string word = first_component(path);
  if (text_is(word, "healthz")) return 1;
  if (text_is(word, "metrics")) return 2;
  return 0;
}

bool service_node::ready_for(string uri) {
  // The two own addresses are ready without asking the site, so a site that is not ready does not
  // hold up a health check.
  return own_address(uri) != 0 || site_->ready_for(uri);
}

http_response* service_node::get(string uri, request* req) {
  switch (own_address(uri)) {
    case 1:
      return health();
    case 2:
      if (!may_read_metrics(req))
        return plain(status_forbidden, "Metrics are not served to you.\n");
      return new fixed_response(status_ok,
                                "text/plain; version=0.0.4; charset=utf-8",
                                str_of(metrics_text()), "no-store");
    default:
      return site_->get(uri, req);
  }
}

bool service_node::may_read_metrics(request* req) const {
  std::string client =
      client_of(std_of(req->peer()), req->headers(), proxy_, true);
  // The test is on the address client_of works out from peer, headers and proxy_, not on the bare
  // peer.
  if (loopback(client)) return true;
  std::string list = metrics_from_;
  // With commas turned into blanks, reading word by word splits the list at either and skips empty
  // entries.
  for (char& c : list)
    if (c == ',') c = ' ';
  std::istringstream words(list);
  std::string allowed;
  while (words >> allowed)
    if (address_of(allowed, true) == client && !client.empty()) return true;
  return false;
}

http_response* service_node::health() {
  // Stopping is tested on each call, ahead of the stored folder result, so it shows at once.
  if (server_ && server_->stopping())
    return plain(status_service_unavailable, "stopping\n");
  long long now = monotonic_ms();
  // The folder is tried at most once in health_check_ms, and calls in between answer from
  // folder_fault_. checked_ms_ of 0 means never tried. The old fault is cleared first, so a folder
  // that recovers is reported well again.
  if (checked_ms_ == 0 || now - checked_ms_ >= health_check_ms) {
    checked_ms_ = now;
    folder_fault_.clear();
    // The process number in the name keeps servers that share a folder from writing and removing
    // each other's probe.
    std::string probe =
        folder_ + "/.healthz-" + std::to_string(static_cast<long>(::getpid()));
    // O_TRUNC lets a probe left by an earlier run be used again, and O_NOFOLLOW makes the open
    // fail if the name is a symbolic link.
    int fd = ::open(probe.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::write(fd, "ok\n", 3) != 3) {
      folder_fault_ = "the data folder " + folder_ +
                      " cannot be written: " + std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    // A failed removal counts only when opening and writing went well, so the first fault is the
    // one reported.
    if (::unlink(probe.c_str()) != 0 && folder_fault_.empty() && fd >= 0)
      folder_fault_ = "the data folder " + folder_ +
                      " cannot be written: " + std::strerror(errno);
  }
  if (!folder_fault_.empty())
    return plain(status_service_unavailable, folder_fault_ + "\n");
  // Trouble with the archive does not change the status: the answer stays 200 and carries the
  // trouble as a second line.
  std::string archive = archive_ ? archive_->trouble(now) : std::string();
  return plain(status_ok, archive.empty() ? "ok\n" : "ok\n" + archive + "\n");
}

void service_node::answered(const request_head& head, const std::string&,
                            int status, long, long long duration_us) {
  // The status is the index into answers_, so the range test must come before the count. It
  // matches the codes metrics_text walks through, 100 to 599.
  if (status >= 100 && status < 600) answers_[status]++;
  // A head that was refused has no target to sort it by.
  if (head.headers == nullptr) return;
  // The duration comes in microseconds and is recorded in seconds: 2500 becomes 0.0025.
  if (const char* kind = latency_kind(head)) {
    std::string labels = std::string("kind=\"") + kind + "\"";
    metrics::observe("antichess_request_duration_seconds", labels.c_str(),
                     static_cast<double>(duration_us) / 1e6);
  }
}

// Builds the whole text anew for each request. Each metric's head comes before its samples, and a
// part whose pointer is null is left out altogether rather than reported as zero.
std::string service_node::metrics_text() {
  byte_buffer out;
  if (server_) {
    long counts[http_server::phase_count];
    server_->count_phases(counts);
    head(out, "antichess_connections", "gauge",
         "Connections held, by what they are doing.");
    for (int i = 0; i < http_server::phase_count; i++)
      if (std::strcmp(http_server::phase_names[i], "closed") != 0)
        out << "antichess_connections{state=\"" << http_server::phase_names[i]
            << "\"} " << counts[i] << "\n";
    head(out, "antichess_connection_limit", "gauge",
         "Connections held at most.");
    out << "antichess_connection_limit " << server_->most_connections()
        << "\n";
  }
  head(out, "antichess_requests_total", "counter",
       "Answers written, by status class and code.");
  // Codes that were never answered get no line. The class comes from whole division: 404 / 100 is
  // 4, which gives 4xx.
  for (int code = 100; code < 600; code++)
    if (answers_[code] > 0)
      out << "antichess_requests_total{class=\"" << code / 100 << "xx\",code=\""
          << code << "\"} " << answers_[code] << "\n";
  int live = site_->live_games();
  int decided = site_->decided_games();
  head(out, "antichess_games", "gauge",
       "Live games, by whether they are decided.");
  // The two states do not overlap: decided games are taken off the live ones, so adding both gives
  // the number of live games.
  out << "antichess_games{state=\"playing\"} " << live - decided << "\n"
      << "antichess_games{state=\"decided\"} " << decided << "\n";
  head(out, "antichess_games_allowed", "gauge",
       "Live games allowed at most; past it a new game is refused as full.");
  out << "antichess_games_allowed " << site_->games_allowed() << "\n";
  // A negative number means there is no such limit to report, and the metric is left out.
  if (site_->games_allowed_by_descriptors() >= 0) {
    head(out, "antichess_games_allowed_by_descriptors", "gauge",
         "Live games whose journals the descriptor limit leaves room for.");
    out << "antichess_games_allowed_by_descriptors "
        << site_->games_allowed_by_descriptors() << "\n";
  }
  if (server_) {
    head(out, "antichess_descriptor_limit", "gauge",
         "Descriptors the server process may open.");
    out << "antichess_descriptor_limit " << server_->descriptors_allowed()
        << "\n";
  }
  head(out, "antichess_open_games", "gauge",
       "Games of this server waiting for an opponent.");
  out << "antichess_open_games " << site_->open_listing()->count() << "\n";
  if (search_pool* pool = search_pool::current()) {
    head(out, "antichess_searches", "gauge",
         "The computer's searches, running or waiting for a worker.");
    out << "antichess_searches{state=\"running\"} " << pool->running() << "\n"
        << "antichess_searches{state=\"queued\"} " << pool->queued() << "\n";
    array<int> pids = pool->worker_pids();
    long long rss = 0;
    // A worker that has ended since the list was taken adds 0, as its statm cannot be read.
    for (int i = 0; i < pids.length(); i++) rss += resident_bytes(pids[i]);
    head(out, "antichess_search_workers", "gauge", "Search worker processes.");
    out << "antichess_search_workers " << pids.length() << "\n";
    head(out, "antichess_search_worker_resident_bytes", "gauge",
         "Resident memory of the search workers, in all.");
    out << "antichess_search_worker_resident_bytes " << rss << "\n";
  }
  head(out, "antichess_resident_bytes", "gauge",
       "Resident memory of the server process.");
  out << "antichess_resident_bytes " << resident_bytes(::getpid()) << "\n";
  if (shelf_) {
    head(out, "antichess_journal_failures_total", "counter",
         "Changes a journal could not keep.");
    out << "antichess_journal_failures_total " << shelf_->failures() << "\n";
  }
  if (log_) {
    head(out, "antichess_access_log_failures_total", "counter",
         "Writes to the access log that failed.");
    out << "antichess_access_log_failures_total " << log_->failures() << "\n";
    head(out, "antichess_access_log_dropped_lines_total", "counter",
         "Access log lines lost with failed writes.");
    out << "antichess_access_log_dropped_lines_total " << log_->dropped_lines()
        << "\n";
  }
  if (share_) {
    head(out, "antichess_redis_up", "gauge",
         "Whether Redis, which shares the lobby between shards, is reached.");
    out << "antichess_redis_up " << (share_->client()->ready() ? 1 : 0)
        << "\n";
    head(out, "antichess_redis_connections_lost_total", "counter",
         "Connections to Redis lost.");
    out << "antichess_redis_connections_lost_total "
        << share_->client()->losses() << "\n";
    head(out, "antichess_lobby_other_games", "gauge",
         "Open games of the other shards, as last read.");
    out << "antichess_lobby_other_games " << share_->others().length()
        << "\n";
  }
  if (archive_) {
    game_archive::status a = archive_->report(monotonic_ms());
    head(out, "antichess_archive_waiting_games", "gauge",
         "Finished games not yet committed to the archive (journals to "
         "import counted).");
    out << "antichess_archive_waiting_games " << a.waiting << "\n";
    head(out, "antichess_archive_oldest_wait_seconds", "gauge",
         "How long the oldest game not yet in the archive has waited.");
    char wait[32];
    // Milliseconds become seconds with three decimals, so 1500 is written as 1.500.
    std::snprintf(wait, sizeof wait, "%.3f", a.oldest_wait_ms / 1000.0);
    out << "antichess_archive_oldest_wait_seconds " << wait << "\n";
    head(out, "antichess_archive_reachable", "gauge",
         "1 while the archive's database takes the games written, else 0.");
    out << "antichess_archive_reachable " << (a.reachable ? 1 : 0) << "\n";
    head(out, "antichess_archive_written_total", "counter",
         "Games committed to the archive.");
    out << "antichess_archive_written_total " << a.written << "\n";
    head(out, "antichess_archive_failures_total", "counter",
         "Writes to the archive that failed (each tried again).");
    out << "antichess_archive_failures_total " << a.failures << "\n";
  }
  // What /healthz says, for an alert.
  head(out, "antichess_healthy", "gauge",
       "1 while /healthz answers ok (the loop serves and the data folder can "
       "be written), else 0.");
  // This runs the real health check, so reading the metrics may write the probe file. A check made
  // within health_check_ms is reused, and both addresses then report the same folder result.
  out << "antichess_healthy " << (health()->code() == status_ok ? 1 : 0)
      << "\n";
  // The counters and histograms every layer adds to.
  out << metrics::text();
  head(out, "process_start_time_seconds", "gauge",
       "Start time of the process since the epoch, in seconds.");
  char start[32];
  std::snprintf(start, sizeof start, "%.3f", started_s_);
  out << "process_start_time_seconds " << start << "\n";
  head(out, "process_open_fds", "gauge", "Open file descriptors.");
  out << "process_open_fds " << descriptors_open_now() << "\n";
  if (server_) {
    head(out, "process_max_fds", "gauge",
         "File descriptors the process may open.");
    out << "process_max_fds " << server_->descriptors_allowed() << "\n";
  }
  head(out, "antichess_build_info", "gauge",
       "The server's version and source revision, and the shard it serves "
       "as (ANTICHESS_SHARD); always 1.");
  // The labels carry the information and the value stays 1. Their texts go through label_text,
  // since a quote in a version would otherwise end the label early.
  out << "antichess_build_info{version=\"" << label_text(version_)
      << "\",revision=\"" << label_text(revision_) << "\",shard=\""
      << label_text(shard_) << "\"} 1\n";
  return out.str();
}
