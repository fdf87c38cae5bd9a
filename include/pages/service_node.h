// The operator's addresses in front of the site: /healthz and /metrics.
// A service_node is the server's root: it answers those two itself and
// hands every other request to the site root unchanged, so they appear in
// no page and no directory listing of the site, and no page changes.
//
// /healthz answers 200 "ok" while the loop serves and the data folder can
// be written (a file made and removed there, at most every few seconds;
// the outcome is kept meanwhile), else 503 with the reason; while the
// server stops, 503 "stopping". An archive that is behind or out of reach
// is said on the lines after "ok", and the answer stays 200: the shard
// still serves its games and keeps each finished one in its journal until
// the archive takes it, so a load balancer must not drop it for that (the
// alert on the archive's metrics tells the operator instead).
//
// /metrics answers the counters and gauges in the Prometheus text format,
// only to clients (by the trusted-proxy rule) on the loopback interface or
// among the addresses of ANTICHESS_METRICS_FROM; anyone else is refused.
// It counts every answer the loop writes, by status code.
#ifndef ANTICHESS_SERVICE_NODE_H
#define ANTICHESS_SERVICE_NODE_H

#include <string>

#include "http_server.h"
#include "web_node.h"

class access_log;
class game_archive;
class journal_shelf;
class lobby_share;
class top_node;

class service_node : public web_node, public answer_observer {
 public:
  // folder: the folder /healthz writes to (the games folder).
  // metrics_from: addresses besides loopback that may read /metrics,
  // separated by commas or spaces; trusted_proxy as for creation limits.
  service_node(top_node* site, const std::string& folder,
               const std::string& metrics_from,
               const std::string& trusted_proxy);
  service_node(const service_node&) = delete;
  service_node& operator=(const service_node&) = delete;

  // What the metrics read, when there is one.
  void serve_with(http_server* server) { server_ = server; }
  void count_journals(journal_shelf* shelf) { shelf_ = shelf; }
  void count_log(access_log* log) { log_ = log; }
  void count_share(lobby_share* share) { share_ = share; }
  void count_archive(game_archive* archive) { archive_ = archive; }
  // The build and the shard, for antichess_build_info: the version, the
  // source's revision (may be empty) and the shard ("i/N").
  void describe_build(const std::string& version, const std::string& revision,
                      const std::string& shard) {
    version_ = version;
    revision_ = revision;
    shard_ = shard;
  }

  // The kind of answer a request is counted under in the latency
  // histograms: "state" (a live state asked at once), "action" (the JSON
  // interface's other words), "page" (everything else); null for a long
  // poll (a state that names the version its client has), which waits on
  // purpose.
  static const char* latency_kind(const request_head& head);

  http_response* get(string uri, request* req) override;
  bool ready_for(string uri) override;
  void answered(const request_head& head, const std::string& peer,
                int status, long body_bytes, long long duration_us) override;

  http_response* health();
  std::string metrics_text();
  // Whether a client may read /metrics.
  bool may_read_metrics(request* req) const;

  // Seconds a health check of the folder is kept.
  static const int health_check_ms = 5000;

 private:
  // Which of the two addresses uri names: 1 /healthz, 2 /metrics, else 0.
  static int own_address(string uri);

  top_node* site_;
  http_server* server_ = nullptr;
  journal_shelf* shelf_ = nullptr;
  access_log* log_ = nullptr;
  lobby_share* share_ = nullptr;
  game_archive* archive_ = nullptr;
  std::string folder_;
  std::string metrics_from_;
  std::string proxy_;
  long long checked_ms_ = 0;
  std::string folder_fault_;  // empty: writable at the last check
  long answers_[600] = {};    // by status code
  double started_s_;          // wall-clock seconds at the start
  std::string version_, revision_, shard_ = "0/1";
};

#endif
