/*
 * Draws the classic HTML chess board and answers the requests its links and forms send: typing a
 * move, picking a source and then a destination square, and saving the position. A request runs
 * through the seat check, then its own parameter checks, then the game, and moves and selections
 * end in a fresh game page that shows any message logged on the way. The picked square is not held
 * in the node but in the game's kept texts, together with the position version it was picked in.
 * The drawing code and the request code both read it through board_selection, so they agree on
 * whether a selection still stands.
 */
#include "board_node.h"

#include <cctype>
#include <sstream>
#include <string>

#include "board_file.h"
#include "byte_buffer.h"
#include "chess_capture_move.h"
#include "chess_display_board.h"
#include "config.h"
#include "game.h"
#include "game_node.h"
#include "html_escape.h"
#include "http_response.h"
#include "page_parts.h"
#include "piece.h"
#include "kept_texts.h"
#include "player.h"
#include "request_number.h"
#include "seat_cookies.h"
#include "url_ops.h"

namespace {

// The image of a square: piece colour, square shade, piece name, ".gif".
std::string image_name(const chess_display_board::square_content& s) {
  // Anything not white counts as black, so a white piece on a dark square gives "wb", then the
  // piece name and ".gif".
  std::string name;
  name += s.piece_color == chess_display_board::white ? 'w' : 'b';
  name += s.square_color == chess_display_board::white ? 'w' : 'b';
  name += kind_of(s.piece_type).name;
  name += ".gif";
  return name;
}

// The ALT character: "_" for an empty square, the piece letter otherwise
// (upper case for white), "*" for anything else.
char alt_char(const chess_display_board::square_content& s) {
  if (s.piece_type == chess_display_board::none) return '_';
  char code = kind_of(s.piece_type).code;
  if (code == '-') return '*';
  if (s.piece_color == chess_display_board::white) return code;
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(code)));
}

// The answer to a save that did not happen: the reason, escaped (it may
// hold the file name).
http_response* not_saved(int status, const std::string& why) {
  return new error_response(
      status,
      string("<html><head><title>Game not saved</title></head><body>\n"
             "<h1>The game was not saved.</h1>\n<p>") +
          html_escape(str_of(why)) +
          ".</p>\n</body></html>\n");
}

// Makes player p's move m through the game and logs what became of it.
void move_for(game* g, move& m, int p) {
  // The refusal is turned into a game message rather than returned, so callers show the game page
  // whether or not the move was made.
  game::refusal why = g->person_move(p, m);
  if (why == game::refusal::none) return;
  if (why == game::refusal::game_over) {
    g->message("You can move after the game is over!");
    return;
  }
  string name = g->get_player(p)->get_name();
  if (why == game::refusal::not_your_turn) {
    g->message(name, " tried to move out of turn.");
    return;
  }
  // A move the rules refused is named; the game logged any other reason.
  if (why == game::refusal::illegal) log_invalid_move(g, m);
  g->message(name, " made an invalid move.");
}

// Stores the square with the current position version, which is what lets the selection lapse by
// itself once the position changes. The cast is dereferenced unchecked: the game must have a chess
// display board, as board_node::get establishes before calling.
void select(game& g, square_at at) {
  kept_texts& kept = kept_texts_of(g);
  kept.selecting = true;
  kept.selected = at;
  kept.selected_in =
      tag_cast<chess_display_board>(*g.get_board())->position_version();
}

// Only the flag is reset; the old square and version stay behind, so they mean nothing unless
// selecting is true.
void clear_selection(game& g) { kept_texts_of(g).selecting = false; }

}  // namespace

// Returns true and fills in the square only if one was picked in the position now on the board.
// Otherwise the out parameter is left untouched, and callers must not use it.
bool board_selection(game& g, square_at& at) {
  const chess_display_board* b = tag_cast<chess_display_board>(*g.get_board());
  kept_texts& kept = kept_texts_of(g);
  if (!b || !kept.selecting || kept.selected_in != b->position_version())
    return false;
  at = kept.selected;
  return true;
}

void write_board(byte_buffer& out, game& gm, int viewer) {
  game* g = &gm;
  const chess_display_board* b = tag_cast<chess_display_board>(*g->get_board());
  CHECK(b, "the classic pages show a chess board");
  square_at selection;
  bool selection_active = board_selection(gm, selection);
  // Player 0 is White and player 1 is Black. The value -1 covers both a running game and an
  // aborted one, so the end reason has to be looked at before naming whose turn it is.
  switch (g->winner()) {
    case -1:
      if (g->end_reason() == game::ending::aborted) {
        out << "<h2> The game was aborted.</h2>";
        break;
      }
      out << "<H2> It is now ";
      if (g->is_to_move(1))
        out << " black's turn. </H2><P>";
      else
        out << "white's turn. </H2><P>";
      break;
    case 0:
      out << "<h2> White has won.</h2>";
      break;
    case 1:
      out << "<h2> Black has won.</h2>";
      break;
    default:
      CHECK(false, "Impossible game winner");
  }

  string base = g->image_base();
  // Links built on this prefix carry the move number, so a click on an outdated page is caught by
  // game_node::get before it reaches the board.
  string u = g->uri_with_move();
  bool to_move = g->is_to_move(viewer);
  // Ranks run from 7 down to 0, which puts rank 8 at the top for both viewers; the printed label
  // is y + 1.
  for (int y = 7; y >= 0; y--) {
    out << (y + 1);
    for (int x = 0; x < 8; x++) {
      square_at at(x, y);
      chess_display_board::square_content s = b->fetch(at);
      bool selected = selection_active && selection == at;
      if (to_move) {
        // One active selection turns every square's link from select into dest, including the
        // selected square itself, whose dest request cancels the selection.
        out << "<A HREF=\"" << u
            << (selection_active ? "board/dest?player="
                                 : "board/select?player=")
            << viewer << "&square=" << at.name() << "\">";
      }
      // The selected square uses the image name with an extra "s" in front and stars in its ALT
      // text: an empty square reads "*_*" when selected and "___" otherwise.
      if (to_move && selected)
        out << "<IMG BORDER=0 SRC=\"" << base << "s" << image_name(s)
            << "\" ALT=\"*" << alt_char(s) << "*\">";
      else
        out << "<IMG BORDER=0 SRC=\"" << base << image_name(s) << "\" ALT=\"_"
            << alt_char(s) << "_\">";
      if (to_move) out << "</A>";
    }
    out << "<BR>\n";
  }
  out << "<P>";

  if (to_move) {
    out << "<FORM METHOD=\"GET\" ACTION=\"" << u << "board/move\">\n";
    out << "<INPUT TYPE=HIDDEN NAME=\"player\" VALUE=\"" << viewer << "\">\n";
    out << "Move From: ";
    if (selection_active)
      out << "<INPUT NAME=\"from\" VALUE=\"" << selection.name() << "\">\n";
    else
      out << "<INPUT NAME=\"from\">\n";
    out << "<BR> Move To: <INPUT NAME=\"to\"><BR>\n";
    out << "<INPUT TYPE=SUBMIT VALUE=\"Move\">\n";
    out << "</FORM> \n";
  }

  out << "<hr>"
      << "<h2>Save Current Game</h2>"
      << "<form method=\"get\" action=\"" << u << "board/save\"> \n"
      << "<br>\n"
      << "File name: <input name=\"file\">\n"
      << "<br>\n"
      << "<input type=submit value=\"Save Game\">\n"
      << "</form>\n";
  out << "<HR> <ADDRESS>" << ANTICHESS_CONTACT_EMAIL << "</ADDRESS>";
}

// The path arrives here with the move number and "board" already removed, so its first component
// is the word to act on.
http_response* board_node::get(string uri, request* req) {
  game* g = game_;
  chess_display_board* board = tag_cast<chess_display_board>(*g->get_board());
  if (!board)
    return new error_response(404, "The requested operation was not found.");
  string word;
  if (!unescape_uri(first_component(uri), word))
    return new error_response(400, "Unable to decode escaped URI.");
  map<string, string>* q = parse_query(extract_query(uri));
  if (!q) q = new map<string, string>(0);  // unparsable: no fields
  string player_text;
  bool has_player = q->find("player", player_text);
  // Zero is also a valid player, so p alone cannot tell a missing number from player 0; has_player
  // must be tested too. An out-of-range number skips the seat check below and gets a 400 from the
  // word's own branch.
  int p = has_player ? leading_int(player_text) : 0;
  // Moving and selecting act for the player's seat.
  if ((word == "move" || word == "select" || word == "dest") && has_player &&
      (p == 0 || p == 1) && !may_act(*g, p, req))
    return refuse_stranger(*g, p);

  if (word == "move") {
    string from_text, to_text;
    square_at from, to;
    if (!q->find("from", from_text) || !q->find("to", to_text) ||
        !square_at::from_text(std_of(from_text), from) ||
        !square_at::from_text(std_of(to_text), to))
      return new error_response(400, "Improper move specification.");
    chess_capture_move m(from, to, board);
    if (!has_player)
      return new error_response(
          400, "Requests to move must include a player number.");
    if (p != 0 && p != 1)
      return new error_response(400, "Player number out of range");
    move_for(g, m, p);
    return game_page(*g, req, p);
  }

  if (word == "select" || word == "dest") {
    string sq;
    if (!has_player || !q->find("square", sq))
      return new error_response(
          400, "A selection request must contain botha square and player");
    square_at at;
    if (!square_at::from_text(std_of(sq), at))
      return new error_response(400, "Couldn't find square and player number.");
    if (p != 0 && p != 1)
      return new error_response(400, "Player number out of range.");
    // Checked before the selection is touched, so a player who is out of turn cannot alter the
    // other's selection.
    if (!g->is_to_move(p)) {
      g->message(g->get_player(p)->get_name(),
                 " selected a square out of turn.");
      return game_page(*g, req, p);
    }
    if (word == "select") {
      select(*g, at);
      return game_page(*g, req, p);
    }
    square_at selection;
    // This also fails when the position has changed since the square was picked, not just when
    // none was.
    if (!board_selection(*g, selection))
      return new error_response(
          400, "You can't dest a square until you select a source.");
    if (at == selection) {
      g->message("Deselected square at user request.");
      clear_selection(*g);
      return game_page(*g, req, p);
    }
    // The selection is not cleared here. A move that changes the position version ends it, while a
    // refused move leaves it standing, so the player can try another destination.
    chess_capture_move m(selection, at, board);
    move_for(g, m, p);
    return game_page(*g, req, p);
  }

  if (word == "save") {
    string file;
    if (!q->find("file", file))
      return new error_response(400, "Must specify a file to save to.");
    string name = safeify_filename(file);
    // Slashes are gone, so the file lies in the working directory; a name
    // starting with a dot could still be "..", "." or a hidden file.
    if (name.length() == 0 || name[0] == '.')
      return new error_response(
          400, "The file name must not be empty or start with a dot.");
    int nul;
    // File system calls take C strings that end at the first NUL, so such a name would stand for a
    // shorter one than the checks here compare.
    if (name.find_char('\0', 0, nul))
      return not_saved(400, "the file name holds a NUL character");
    if (name.length() > max_board_file_name)
      return not_saved(400, "the file name is longer than " +
                                std::to_string(max_board_file_name) +
                                " characters");
    if (name == string(initial_board_file))
      return not_saved(400, std::string(initial_board_file) +
                                " is the file new games start from; it is "
                                "never replaced");
    // The position is written to memory first, so save_board_file receives the complete text.
    std::ostringstream text;
    board->save(text);
    char* chars = name.get_chars();
    std::string why;
    // A refused save is answered as the request's fault (400), a failed one as the server's (500);
    // both pass on the reason in why.
    switch (save_board_file(".", std::string(chars, name.length()),
                            text.str(), max_saved_files(), why)) {
      case save_result::saved:
        break;
      case save_result::refused:
        return not_saved(400, why);
      case save_result::failed:
        return not_saved(500, why);
    }
    return new normal_response(true);
  }

  return new error_response(404, "The requested operation was not found.");
}
