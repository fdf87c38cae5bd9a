// Test support for the archive's tests of games: a registry whose games
// keep their journals in a scratch games folder, a home that serves them
// by number (so that a rematch finds its game), and moves by their text.
#ifndef ANTICHESS_TESTS_ARCHIVE_FIXTURE_H
#define ANTICHESS_TESTS_ARCHIVE_FIXTURE_H

#include <string>
#include <vector>

#include "chess_capture_move.h"
#include "game.h"
#include "game/test_lobby.h"
#include "game_journal.h"
#include "game_registry.h"
#include "journal_shelf.h"
#include "scratch_folder.h"

namespace archive_test {

const char* const usual_board =
    "W 300000 300000\n"
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

// The lobby of the registry's games: it knows them by number.
struct numbered_lobby : public test_lobby {
  game_registry* registry = nullptr;
  game* game_numbered(const string& number) const override {
    return registry ? registry->numbered(std_of(number)) : nullptr;
  }
};

// Serves the registry's games under http://h/NUMBER/, from 100 on.
struct numbered_home : public gc_object, public game_home {
  game_registry* registry = nullptr;
  int next = 100;
  std::string fresh_number() override { return std::to_string(next++); }
  string address_of(const std::string& number) override {
    return str_of("http://h/" + number + "/");
  }
  string image_base() override { return "/img/"; }
  void making(bool) override {}
  void serve_game(const std::string& number, game* g) override {
    registry->add(number, g);
  }
  void let_go(const std::string& number) override { registry->remove(number); }
};

// A site of games with journals in folder/games: the pieces are collector
// objects, so the fixture that holds one must be scanned (or hold it on
// the stack).
struct site : public gc_object {
  explicit site(const std::string& folder, bool keep_finished = true)
      : shelf(new journal_shelf(folder + "/games", keep_finished)),
        people(new numbered_lobby),
        home(new numbered_home),
        registry(new game_registry(people, home)) {
    people->registry = registry;
    home->registry = registry;
    registry->limit(100000);
    registry->keep_journals_in(shelf);
    // Nothing is let go but when a test says so.
    registry->retire_after(1LL << 40, 1LL << 40);
  }
  journal_shelf* shelf;
  numbered_lobby* people;
  numbered_home* home;
  game_registry* registry;

  game* make(game_order o) {
    game* g = nullptr;
    if (registry->make(o, g) != creation_refusal::none) return nullptr;
    return g;
  }
  // Ann against a person (free seat) or the computer, from the usual board.
  static game_order order(bool person = true) {
    game_order o;
    o.name = "Ann";
    o.person_opponent = person;
    o.board_text_given = true;
    o.board_text = usual_board;
    return o;
  }
  static game::refusal move(game* g, int seat, const char* text) {
    chess_capture_move m;
    if (!stomove(text, m, g->get_board())) return game::refusal::illegal;
    return g->person_move(seat, m);
  }
  std::string number_of(game* g) const {
    std::string uri = std_of(g->uri());
    return uri.substr(9, uri.size() - 10);
  }
  // The walk: every record on the disk first, as the loop's rounds do.
  void walk(long long now_ms) {
    shelf->sync();
    registry->retire(now_ms);
  }
  // Lets every game go now.
  void let_all_go(long long now_ms) {
    registry->retire_after(0, 0);
    walk(now_ms);
    registry->retire_after(1LL << 40, 1LL << 40);
  }
};

}  // namespace archive_test

#endif
