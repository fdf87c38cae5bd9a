// Shared helpers of the page tests: a fixture that runs the server in a
// scratch folder with the usual initial.brd, answer parsing, and a small
// antichess move generator for playing games over the wire.
#ifndef ANTICHESS_TESTS_PAGES_SUPPORT_H
#define ANTICHESS_TESTS_PAGES_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "cookie_jar.h"
#include "server_process.h"

namespace pages_test {

using testing_support::server_process;

const char* const initial_brd =
    "W\n300000 300000\nrnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

struct answer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
  bool has(const std::string& s) const {
    return body.find(s) != std::string::npos;
  }
};

inline answer split(const std::string& raw) {
  answer a;
  a.status = testing_support::status_of(raw);
  // The head: up to the separator, its line ends as sent.
  size_t at = raw.find("\n\r\n");
  a.head = at == std::string::npos ? raw : raw.substr(0, at + 1);
  a.body = testing_support::body_of(raw);
  return a;
}

// The 64 squares of a board page, index y * 8 + x; '.' for an empty square,
// upper case for white pieces.
inline std::string board_of(const std::string& page) {
  static const std::regex alt("ALT=\"[_*](.)[_*]\"");
  std::string squares(64, '?');
  int i = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), alt);
       it != std::sregex_iterator() && i < 64; ++it, ++i) {
    char c = (*it)[1].str()[0];
    int y = 7 - i / 8, x = i % 8;
    squares[y * 8 + x] = c == '_' ? '.' : c;
  }
  return i == 64 ? squares : std::string();
}

inline std::string square_name(int x, int y) {
  return std::string(1, static_cast<char>('a' + x)) +
         static_cast<char>('1' + y);
}

// The legal antichess moves of a player (0 white, 1 black) as "e2-e4":
// ordinary chess geometry without castling or en passant, a pawn's double
// step from any rank, and captures compulsory.
inline std::vector<std::string> legal_moves(const std::string& b, int player) {
  std::vector<std::string> captures, quiet;
  auto at = [&](int x, int y) { return b[y * 8 + x]; };
  auto own = [&](char c) {
    return c != '.' && ((player == 0) == (c >= 'A' && c <= 'Z'));
  };
  auto enemy = [&](char c) { return c != '.' && !own(c); };
  auto add = [&](int x1, int y1, int x2, int y2) {
    if (x2 < 0 || x2 > 7 || y2 < 0 || y2 > 7) return;
    char d = at(x2, y2);
    if (own(d)) return;
    std::string m = square_name(x1, y1) + "-" + square_name(x2, y2);
    (d == '.' ? quiet : captures).push_back(m);
  };
  auto slide = [&](int x, int y, int dx, int dy) {
    for (int i = 1; i < 8; i++) {
      int x2 = x + i * dx, y2 = y + i * dy;
      if (x2 < 0 || x2 > 7 || y2 < 0 || y2 > 7) return;
      add(x, y, x2, y2);
      if (at(x2, y2) != '.') return;
    }
  };
  int dir = player == 0 ? 1 : -1;
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      char c = at(x, y);
      if (!own(c)) continue;
      switch (c | 0x20) {
        case 'p':
          if (y + dir >= 0 && y + dir <= 7) {
            if (at(x, y + dir) == '.') {
              add(x, y, x, y + dir);
              if (y + 2 * dir >= 0 && y + 2 * dir <= 7 &&
                  at(x, y + 2 * dir) == '.')
                add(x, y, x, y + 2 * dir);
            }
            for (int dx = -1; dx <= 1; dx += 2)
              if (x + dx >= 0 && x + dx <= 7 && enemy(at(x + dx, y + dir)))
                add(x, y, x + dx, y + dir);
          }
          break;
        case 'n':
          for (int dx = -2; dx <= 2; dx++)
            for (int dy = -2; dy <= 2; dy++)
              if (dx * dx + dy * dy == 5) add(x, y, x + dx, y + dy);
          break;
        case 'k':
          for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
              if (dx || dy) add(x, y, x + dx, y + dy);
          break;
        default: {
          bool straight = (c | 0x20) == 'r' || (c | 0x20) == 'q';
          bool diagonal = (c | 0x20) == 'b' || (c | 0x20) == 'q';
          for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++) {
              if (!dx && !dy) continue;
              if ((dx && dy) ? diagonal : straight) slide(x, y, dx, dy);
            }
        }
      }
    }
  }
  return captures.empty() ? quiet : captures;
}

// The move number in a game page's heading, or -1.
inline int move_number_of(const std::string& page) {
  static const std::regex heading("<H1>Game: Move Number (-?[0-9]+)</H1>");
  std::smatch m;
  if (!std::regex_search(page, m, heading)) return -1;
  return std::stoi(m[1]);
}

inline bool has_winner(const std::string& page) {
  return page.find("<h2> White has won.</h2>") != std::string::npos ||
         page.find("<h2> Black has won.</h2>") != std::string::npos;
}

// Runs the server in a fresh scratch folder holding the usual initial.brd.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_scratch_folder("pages");
    server.reset(new server_process(dir_));
    server->write_file("initial.brd", initial_brd);
  }
  void TearDown() override {
    server.reset();
    testing_support::remove_folder(dir_);
  }
  // Starts the server again, in the same folder, with settings in its
  // environment.
  void restart_with(
      const std::vector<std::pair<const char*, const char*>>& settings) {
    server.reset();
    for (const auto& s : settings) ::setenv(s.first, s.second, 1);
    server.reset(new server_process(dir_));
    for (const auto& s : settings) ::unsetenv(s.first);
  }

  // A request as the browser that started the fixture's games: it sends the
  // seat keys the server gave it and keeps those it is given.
  answer get(const std::string& target) {
    answer a = split(server->raw("GET " + target +
                                 " HTTP/1.0\r\nHost: localhost\r\n" +
                                 cookie_line(target) + "\r\n"));
    keep_cookies(a.head);
    return a;
  }
  // A request from someone who holds no seat: a watcher or a stranger.
  answer stranger_get(const std::string& target) {
    return split(server->get(target));
  }
  // The Cookie header line the fixture's browser sends with a request for
  // target ("" for none).
  std::string cookie_line(const std::string& target) const {
    return cookies.line_for(target);
  }
  // Takes the Set-Cookie lines of an answer's head into the jar.
  void keep_cookies(const std::string& head) { cookies.keep(head); }
  std::string base() const { return server->base_url(); }

  // Starts a game through new_game and returns its number ("" on failure).
  std::string start(const std::string& query, answer* first_page = nullptr) {
    answer a = get("/new_game?" + query);
    if (first_page) *first_page = a;
    return number_in(a.body);
  }
  // The game number in the first link of a page into a game.
  std::string number_in(const std::string& page) {
    std::regex link(std::regex_replace(base(), std::regex("[.]"), "\\.") +
                    "([0-9]+)/");
    std::smatch m;
    if (!std::regex_search(page, m, link)) return "";
    return m[1];
  }
  // Turns an absolute link of a page into a request target.
  std::string target_of(const std::string& href) {
    std::string b = base();
    return href.compare(0, b.size(), b) == 0 ? "/" + href.substr(b.size())
                                             : href;
  }
  // The href of the board link for a square in a page, or "".
  std::string square_link(const std::string& page, const std::string& square) {
    std::regex link(
        "<A HREF=\"([^\"]*board/(select|dest)\\?player=[01]&square=" + square +
        ")\">");
    std::smatch m;
    if (!std::regex_search(page, m, link)) return "";
    return m[1];
  }

  std::unique_ptr<server_process> server;
  std::string dir_;
  // The browser's cookie jar.
  cookie_jar cookies;
};

}  // namespace pages_test

#endif
