// Answers in parts (http_response::in_parts) through the serving loop,
// in-process: parts that are not ready hold the connection without
// holding the loop and go out in order when their subject changes, with
// collections forced meanwhile; the body ends with the connection; a peer
// that goes away stops the answer; a HEAD gets the head alone.
#include <gc.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "event_loop.h"
#include "http_response.h"
#include "http_server.h"
#include "server_process.h"
#include "standard_lines.h"

namespace {

using testing_support::body_of;
using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;

// Where an answer's parts come from: ready counts the parts that may be
// written now (the ticker makes one more ready on each tick).
struct source : public gc_object {
  int total = 0;    // parts in all; 0: no end
  int ready = 1;
  int made = 0;     // parts written
  int asked = 0;    // next_part calls
  bool abandoned = false;
  int part_bytes = 1000;
};

std::string part_text(int k, int bytes) {
  std::string head = "part " + std::to_string(k) + "\n";
  return head + std::string(bytes - head.size(), static_cast<char>('a' + k % 26));
}

class parts_answer : public http_response {
 public:
  explicit parts_answer(source* s)
      : s_(s), deadline_(monotonic_ms() + 60000) {}
  string content_type() override { return "text/plain"; }
  bool in_parts() override { return true; }
  void body(byte_buffer& out) override { write_next(out); }
  part next_part(byte_buffer& out) override {
    s_->asked++;
    if (s_->total > 0 && s_->made == s_->total) return part::end;
    if (s_->made >= s_->ready) return part::later;
    write_next(out);
    return part::more;
  }
  long long wait_deadline_ms() override { return deadline_; }
  const void* subject() override { return s_; }
  void abandoned() override { s_->abandoned = true; }

 private:
  void write_next(byte_buffer& out) {
    std::string t = part_text(s_->made++, s_->part_bytes);
    out.append(t.data(), t.size());
  }
  source* s_;
  long long deadline_;
};

class parts_root : public web_node {
 public:
  http_response* get(string uri, request*) override {
    if (uri == "/ping") return new simple_response("pong", false);
    return new parts_answer(s);
  }
  source* s = new source();
};

// On each tick: a collection, and one more part ready.
class part_maker : public gc_object, public loop_ticker {
 public:
  part_maker(http_server* loop, source* s) : loop_(loop), s_(s) {}
  void tick(long long) override {
    GC_gcollect();
    if (s_->total == 0 || s_->ready < s_->total) {
      s_->ready++;
      loop_->subject_changed(s_);
    }
  }

 private:
  http_server* loop_;
  source* s_;
};

struct served {
  reserved_port reservation;
  parts_root* root = new parts_root();
  http_server* loop = new http_server(reservation.port(), root);
  served() { event_loop::set_current(loop); }
  ~served() {
    event_loop::set_current(nullptr);
    loop->close();
  }
};

TEST(AnswerInParts, PartsWaitForTheirSubjectAndComeInOrder) {
  served site;
  source* s = site.root->s;
  s->total = 12;
  s->part_bytes = 100 * 1000;  // more than a socket takes at once
  site.loop->tick_every(5, new part_maker(site.loop, s));
  std::string got;
  int fd = connect_to(site.reservation.port());
  ASSERT_GE(fd, 0);
  send_all(fd, "GET /parts HTTP/1.0\r\n\r\n");
  std::thread reader([&] { got = read_all(fd, 60000); });
  // The loop runs until the answer's connection is done with: its last
  // part written and the connection closed.
  site.loop->handle_one();
  reader.join();
  ::close(fd);

  std::string expected;
  for (int k = 0; k < s->total; k++) expected += part_text(k, s->part_bytes);
  EXPECT_EQ(body_of(got).size(), expected.size());
  EXPECT_TRUE(body_of(got) == expected);
  EXPECT_EQ(got.find("Content-length"), std::string::npos);
  EXPECT_EQ(got.compare(0, 15, "HTTP/1.0 200 Ok"), 0);
  EXPECT_FALSE(s->abandoned);
  // It waited between parts instead of asking again and again.
  EXPECT_LT(s->asked, 4 * s->total);
}

TEST(AnswerInParts, APeerThatGoesAwayStopsTheAnswer) {
  served site;
  source* s = site.root->s;
  s->total = 0;  // no end: only the peer's leaving stops it
  s->ready = 1 << 30;
  s->part_bytes = 256 * 1000;
  int fd = connect_to(site.reservation.port());
  ASSERT_GE(fd, 0);
  send_all(fd, "GET /parts HTTP/1.0\r\n\r\n");
  std::thread reader([&] {
    // A part's worth, then the peer goes.
    char chunk[65536];
    size_t taken = 0;
    while (taken < 300 * 1000) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      taken += static_cast<size_t>(n);
    }
    linger off{1, 0};  // a reset, as a browser that is closed sends
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(fd);
  });
  site.loop->handle_one();
  reader.join();
  EXPECT_TRUE(s->abandoned);
  // Parts are made only as the peer takes them: a few socket buffers'
  // worth at most.
  int made = s->made;
  EXPECT_LT(made, 200);
  // Nothing more is asked once it has gone.
  int ping = connect_to(site.reservation.port());
  send_all(ping, "GET /ping HTTP/1.0\r\n\r\n");
  site.loop->handle_one();
  EXPECT_EQ(body_of(read_all(ping, 10000)), "pong");
  ::close(ping);
  EXPECT_EQ(s->made, made);
}

TEST(AnswerInParts, AHeadGetsTheHeadAlone) {
  served site;
  source* s = site.root->s;
  s->total = 5;
  s->ready = 5;
  int fd = connect_to(site.reservation.port());
  send_all(fd, "HEAD /parts HTTP/1.0\r\n\r\n");
  site.loop->handle_one();
  std::string got = read_all(fd, 10000);
  ::close(fd);
  EXPECT_EQ(got,
            testing_support::standard_lines(
                "HTTP/1.0 200 Ok\nServer: Orvane Tessil HTTP server code\n"
                "MIME-version: 1.0\nContent-type: text/plain\n") +
                "\r\n");
  EXPECT_EQ(s->asked, 0);
}

}  // namespace
