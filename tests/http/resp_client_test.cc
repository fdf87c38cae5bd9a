// The Redis client against replies it must not trust: a reply beyond the
// reader's limits (nesting, bulk strings, arrays, whole replies) or bytes
// nobody asked for drop the connection instead of the stack or the memory;
// and a password goes with AUTH first on every connection, and is never
// written anywhere. A fake Redis on loopback answers what each case needs,
// served by the test's own loop of poll().
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "event_loop.h"
#include "resp_client.h"

namespace {

// Feeds the reader bytes a few at a time: what it answers for the whole.
resp_reader::outcome read_in_pieces(const std::string& bytes, size_t piece,
                                    resp_value*& reply) {
  resp_reader* reader = new resp_reader();
  std::string held;
  size_t at = 0;
  for (size_t fed = 0; fed < bytes.size();) {
    size_t n = std::min(piece, bytes.size() - fed);
    held.append(bytes, fed, n);
    fed += n;
    resp_reader::outcome got = reader->read(held, at, reply);
    if (got != resp_reader::more) return got;
    held.erase(0, at);
    at = 0;
  }
  return resp_reader::more;
}

std::string nested(int depth, const std::string& inner = ":1\r\n") {
  std::string s;
  for (int i = 0; i < depth; i++) s += "*1\r\n";
  return s + inner;
}

TEST(RespReader, TakesRepliesWithinItsLimitsAndRefusesTheRest) {
  const std::string big_bulk =
      "$" + std::to_string(resp_reader::max_bulk_bytes) + "\r\n" +
      std::string(resp_reader::max_bulk_bytes, 'x') + "\r\n";
  std::string wide = "*" + std::to_string(resp_reader::max_array_items) +
                     "\r\n";
  for (long i = 0; i < resp_reader::max_array_items; i++) wide += ":1\r\n";
  std::string many = "*2\r\n" + wide + wide;  // values beyond the reply's
  const struct {
    const char* what;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"arrays nested to the limit", nested(resp_reader::max_depth), true},
      {"one level deeper", nested(resp_reader::max_depth + 1), false},
      {"300,000 nested arrays", nested(300000), false},
      {"a bulk string at the limit", big_bulk, true},
      {"a longer one, refused at its length",
       "$" + std::to_string(resp_reader::max_bulk_bytes + 1) + "\r\n", false},
      {"an array at the limit", wide, true},
      {"a longer one, refused at its length",
       "*" + std::to_string(resp_reader::max_array_items + 1) + "\r\n", false},
      {"more values than a reply may have", many, false},
      {"a line without its end, longer than a bulk string",
       "+" + std::string(resp_reader::max_bulk_bytes + 100, 'y'), false},
      {"a negative length", "*-2\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and in pieces (a line that comes in pieces is not searched
    // again from its start each time: that would take minutes here).
    for (size_t piece : {c.bytes.size(), static_cast<size_t>(61)}) {
      resp_value* reply = nullptr;
      resp_reader::outcome got = read_in_pieces(c.bytes, piece, reply);
      EXPECT_EQ(got, c.taken ? resp_reader::whole : resp_reader::broken)
          << "in pieces of " << piece;
    }
  }
  // What a reply in pieces makes is the reply.
  resp_value* reply = nullptr;
  ASSERT_EQ(read_in_pieces("*2\r\n*1\r\n$3\r\nabc\r\n:-5\r\n", 1, reply),
            resp_reader::whole);
  ASSERT_EQ(reply->kind, resp_value::list);
  ASSERT_EQ(reply->items.length(), 2);
  EXPECT_EQ(std_of(reply->items[0]->items[0]->text), "abc");
  EXPECT_EQ(reply->items[1]->number, -5);
}

// A loop of poll() over the client's descriptors and the fake Redis's.
class polling_loop : public event_loop {
 public:
  void watch(int fd, long long deadline_ms, loop_client* client) override {
    unwatch(fd);
    watches_.push_back({fd, deadline_ms, client});
  }
  void unwatch(int fd) override {
    watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                  [&](const entry& e) { return e.fd == fd; }),
                   watches_.end());
  }
  void changed() override {}
  void tick_every(long long, loop_ticker*) override {}
  void add_barrier(answer_barrier*) override {}

  // Extra descriptors to poll, with what to do when one can be read.
  std::vector<std::pair<int, std::function<void()>>> extra;

  // Turns until done() or a hang limit far beyond any case's time.
  bool run_until(const std::function<bool()>& done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::vector<pollfd> fds;
      long long now = monotonic_ms(), wait = 1000;
      for (const entry& e : watches_) {
        fds.push_back({e.fd, POLLIN, 0});
        if (e.deadline_ms > 0) wait = std::min(wait, e.deadline_ms - now);
      }
      for (const auto& x : extra) fds.push_back({x.first, POLLIN, 0});
      ::poll(fds.data(), fds.size(), static_cast<int>(std::max(0LL, wait)));
      std::vector<entry> now_watched = watches_;
      size_t i = 0;
      for (const entry& e : now_watched) {
        short ready = fds[i++].revents;
        if (!still_watched(e)) continue;
        if (ready)
          e.client->readable(e.fd);
        else if (e.deadline_ms > 0 && monotonic_ms() >= e.deadline_ms)
          e.client->timed_out(e.fd);
      }
      auto extras = extra;
      for (size_t k = 0; k < extras.size(); k++)
        if (fds[i + k].revents) extras[k].second();
    }
    return true;
  }

 private:
  struct entry {
    int fd;
    long long deadline_ms;
    loop_client* client;
  };
  bool still_watched(const entry& e) const {
    for (const entry& w : watches_)
      if (w.fd == e.fd && w.client == e.client) return true;
    return false;
  }
  std::vector<entry> watches_;
};

// A Redis on loopback that answers each whole command as respond says;
// one connection at a time.
class fake_redis {
 public:
  explicit fake_redis(polling_loop& loop) : loop_(loop) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    loop_.extra.push_back({listener_, [this] { take(); }});
  }
  ~fake_redis() {
    drop();
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Answers a command (its words); the bytes to send back.
  std::function<std::string(const std::vector<std::string>&)> respond;
  std::vector<std::vector<std::string>> commands;  // as they came
  std::vector<int> connection_of;  // each command's connection, from 1
  int connections = 0;
  int closed_by_client = 0;

  void drop() {
    if (conn_ < 0) return;
    ::close(conn_);
    forget(conn_);
    conn_ = -1;
  }

 private:
  void take() {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    drop();
    conn_ = fd;
    connections++;
    got_.clear();
    loop_.extra.push_back({fd, [this] { read(); }});
  }
  void read() {
    char buf[65536];
    ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_by_client++;
      drop();
      return;
    }
    got_.append(buf, static_cast<size_t>(n));
    for (;;) {
      size_t at = 0;
      bool broken = false;
      resp_value* v = resp_client::parse(got_, at, broken);
      if (!v) return;
      got_.erase(0, at);
      std::vector<std::string> words;
      for (int i = 0; i < v->items.length(); i++)
        words.push_back(std_of(v->items[i]->text));
      commands.push_back(words);
      connection_of.push_back(connections);
      std::string answer = respond ? respond(words) : "+OK\r\n";
      if (answer == "close") {
        drop();
        return;
      }
      size_t sent = 0;
      while (sent < answer.size()) {
        ssize_t k = ::send(conn_, answer.data() + sent, answer.size() - sent,
                           MSG_NOSIGNAL);
        if (k <= 0) break;
        sent += static_cast<size_t>(k);
      }
    }
  }
  void forget(int fd) {
    auto& x = loop_.extra;
    x.erase(std::remove_if(x.begin(), x.end(),
                           [&](const auto& e) { return e.first == fd; }),
            x.end());
  }

  polling_loop& loop_;
  int listener_ = -1;
  int conn_ = -1;
  int port_ = 0;
  std::string got_;
};

// Records what the client hands its owner (kinds only: the replies
// themselves live in collector memory).
struct recording_owner : resp_handler {
  std::vector<std::pair<long, int>> replies;  // tag, kind (-1: lost)
  void reply(long tag, resp_value* v) override {
    replies.push_back({tag, v ? static_cast<int>(v->kind) : -1});
  }
  void tick(long long) override {}
};

array<string> command(std::initializer_list<const char*> words) {
  array<string> a;
  for (const char* w : words) a.append(w);
  return a;
}

TEST(RespClient, SendsItsPasswordFirstOnEveryConnectionAndNeverWritesIt) {
  polling_loop loop;
  fake_redis redis(loop);
  const std::string password = "s3cret pass";
  bool take_it = false;
  redis.respond = [&](const std::vector<std::string>& w) -> std::string {
    if (w[0] == "AUTH")
      return take_it && w.size() == 2 && w[1] == password ? "+OK\r\n"
             : "-WRONGPASS invalid username-password pair\r\n";
    return "+PONG\r\n";
  };
  testing::internal::CaptureStderr();
  recording_owner owner;
  resp_client* client =
      new resp_client(&loop, redis.address(), &owner, 1000, password);
  // Refused: the connection is dropped, and the client is never ready.
  ASSERT_TRUE(loop.run_until([&] { return redis.closed_by_client >= 1; }));
  EXPECT_FALSE(client->ready());
  EXPECT_FALSE(client->send(command({"PING"}), 1));
  // Taken: ready, on this connection and the next.
  take_it = true;
  ASSERT_TRUE(loop.run_until([&] { return client->ready(); }));
  ASSERT_TRUE(client->send(command({"PING"}), 7));
  ASSERT_TRUE(loop.run_until([&] { return !owner.replies.empty(); }));
  EXPECT_EQ(owner.replies[0], std::make_pair(7L, 0));  // simple "PONG"
  int before = redis.connections;
  redis.drop();
  ASSERT_TRUE(loop.run_until(
      [&] { return redis.connections > before && client->ready(); }));
  ASSERT_TRUE(client->send(command({"PING"}), 8));
  ASSERT_TRUE(loop.run_until([&] { return owner.replies.size() >= 2; }));
  std::string err = testing::internal::GetCapturedStderr();
  // Each connection's first command was AUTH with the password; the rest
  // came only after it was taken.
  int last = 0;
  for (size_t i = 0; i < redis.commands.size(); i++) {
    bool first_of_connection = redis.connection_of[i] != last;
    last = redis.connection_of[i];
    EXPECT_EQ(redis.commands[i][0] == "AUTH", first_of_connection) << i;
  }
  EXPECT_GE(redis.connections, 3);
  EXPECT_EQ(err.find(password), std::string::npos) << err;
  EXPECT_NE(err.find("did not take the password"), std::string::npos) << err;
}

TEST(RespClient, RepliesBeyondTheLimitsDropTheConnection) {
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"300,000 nested arrays", nested(300000)},
      {"a bulk string of 100 MB",
       "$100000000\r\n" + std::string(1000, 'x')},
      {"an array of 10,000,000 items", "*10000000\r\n:1\r\n"},
      {"a line that does not end", std::string(3 << 20, '+')},
      {"a second reply nobody asked for", "+OK\r\n+OK\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    polling_loop loop;
    fake_redis redis(loop);
    redis.respond = [&](const std::vector<std::string>&) { return c.reply; };
    recording_owner owner;
    testing::internal::CaptureStderr();
    resp_client* client = new resp_client(&loop, redis.address(), &owner, 1000);
    ASSERT_TRUE(loop.run_until([&] { return client->ready(); }));
    ASSERT_TRUE(client->send(command({"LRANGE", "k", "0", "999"}), 3));
    // The connection goes: the command hears that no reply will come
    // (or, for the reply too many, its own reply first).
    ASSERT_TRUE(loop.run_until([&] { return redis.closed_by_client >= 1; }));
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(owner.replies.empty());
    EXPECT_EQ(owner.replies.back().first, 3);
    EXPECT_EQ(client->losses(), 1);
  }
}

}  // namespace
