// Routing through the node tree in-process: what each node receives, the
// directory listing order, and the site root's own words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "standard_lines.h"
#include "config.h"
#include "dir_node.h"
#include "http_response.h"
#include "request.h"
#include "top_node.h"

namespace {

// Builds from the explicit length rather than from a terminator, so a NUL byte inside the value
// would still count in a comparison.
std::string s(const string& x) {
  return std::string(x.get_chars(), x.length());
}

// Remembers the uri it was asked for and answers with a marker.
class recording_node : public web_node {
 public:
  explicit recording_node(const char* marker) : mark(marker), calls(0) {}
  http_response* get(string uri, request*) override {
    seen = uri;
    calls++;
    return new simple_response(mark, false);
  }
  string mark;
  // Overwritten by each get and left alone when some other node answers, so a test has to read it
  // right after the request it checks.
  string seen;
  int calls;
};

// Takes the response as it goes over the wire, status line and headers included; body() below
// takes the content alone, for checks that don't depend on the headers.
std::string full(http_response* r) {
  std::ostringstream out;
  r->send(out);
  return out.str();
}

std::string body(http_response* r) {
  std::ostringstream out;
  r->body(out);
  return out.str();
}

// A directory that answers for itself with a marker, to see get_self calls.
class marked_dir : public dir_node {
 public:
  // The base address only matters to the listing that dir_node would write, and the get_self
  // override replaces that listing.
  marked_dir() : dir_node("http://h/d") {}
  http_response* get_self(string query, request*) override {
    self_query = query;
    return new simple_response("self", false);
  }
  string self_query;
};

// One directory and one child serve all the rows. A child receives what follows its own component,
// without the leading slash and with runs of slashes collapsed: "//12//board" reaches it as
// "board". A query stays attached to a longer path, but "/12?a=1" hands the child an empty uri.
// With no component at all the directory answers for itself and gets the query without its
// question mark.
TEST(DirNode, RoutesByFirstComponentAndPassesTheRest) {
  marked_dir* dir = new marked_dir;
  recording_node* twelve = new recording_node("twelve");
  ASSERT_TRUE(dir->add("12", twelve));

  struct {
    const char* uri;
    const char* answer;  // body of the answer
    const char* seen;    // what the child saw, or the query get_self saw
  } cases[] = {
      {"/12/board/e2?x=1", "twelve", "board/e2?x=1"},
      {"/12", "twelve", ""},
      {"//12//board", "twelve", "board"},
      {"/12?a=1", "twelve", ""},
      {"/", "self", ""},
      {"//", "self", ""},
      {"/?a=1", "self", "a=1"},
  };
  for (const auto& c : cases) {
    http_response* r = dir->get(c.uri, request::get_of(c.uri));
    EXPECT_EQ(body(r), c.answer) << c.uri;
    // The expected answer decides which recorder is read. Rows expecting an empty uri for the
    // child follow rows that left "board/e2?x=1" or "board" there, so a value left over from the
    // row before would fail.
    EXPECT_EQ(
        s(std::string(c.answer) == "self" ? dir->self_query : twelve->seen),
        c.seen)
        << c.uri;
  }

  // Names are compared as received: an encoded name is another name.
  http_response* r = dir->get("/%31%32", request::get_of("/%31%32"));
  // Decoding "%31%32" would give "12" and reach the child, so a 404 proves that dir_node doesn't
  // decode. The length is 21 characters of message plus the 6 of the name as received, 27.
  EXPECT_EQ(full(r),
            testing_support::standard_lines(
                "HTTP/1.0 404 Not Found\nServer: Orvane Tessil HTTP server "
                "code\nMIME-version: 1.0\nContent-type: text/html\n"
                "Content-length: 27\n\r\nComponent not found: %31%32"));
  // Request text in the message is escaped.
  EXPECT_EQ(body(dir->get("/<b>&x", request::get_of("/<b>&x"))),
            "Component not found: &lt;b&gt;&amp;x");
}

// The order belongs to the child table, not to insertion or the alphabet: adding F turns E D C A B
// into A C D F B E, moving the older children too. A change to the table's hashing or growth shows
// up here.
TEST(DirNode, ListsChildrenInTableOrderAndGrows) {
  dir_node* dir = new dir_node("http://h/d");
  const char* names[] = {"A", "B", "C", "D", "E"};
  for (const char* n : names) ASSERT_TRUE(dir->add(n, new recording_node(n)));
  // Each character of order is one child's whole name, used both as the end of its link and as the
  // link's text.
  auto listing = [&](const char* order) {
    std::string expected =
        "<head><title>Directory Node</title>\n<body><h1>Directory:</h1>\n "
        "<ul>\n";
    for (const char* p = order; *p; p++)
      expected +=
          std::string("<li><a href=\"http://h/d/") + *p + "\">" + *p + "</a>\n";
    return expected + "</ul>\n";
  };
  // The request is null here, so dir_node's own get_self must build the listing without reading
  // it.
  EXPECT_EQ(body(dir->get_self("", nullptr)), listing("EDCAB"));
  ASSERT_TRUE(dir->add("F", new recording_node("F")));
  EXPECT_EQ(body(dir->get_self("", nullptr)), listing("ACDFBE"));
  // rfind from position 0 can only match at the very start, so this is a prefix test. Unlike the
  // 404 answer, the listing's headers carry no Content-length.
  EXPECT_EQ(
      full(dir->get_self("", nullptr))
          .rfind(testing_support::standard_lines(
                     "HTTP/1.0 200 Ok\nServer: Orvane Tessil HTTP server code\n"
                     "MIME-version: 1.0\nContent-type: text/html\n\r\n<head>"),
                 0),
      0u);

  // descendants() walks the same children in the same order.
  generator<web_node*>* g = dir->descendants();
  // Each mark equals the child's name, which makes the walk comparable with the listing. The
  // unchecked cast in the loop holds only while every child added here is a recording_node.
  std::string walked;
  web_node* child;
  while (g->get(child)) walked += s(static_cast<recording_node*>(child)->mark);
  EXPECT_EQ(walked, "ACDFBE");
}

// A refused add returns false and changes nothing, so requests still reach the first child.
// Removing succeeds once, then returns false, and the freed name can be given to a new child.
TEST(DirNode, AddOfAnExistingNameKeepsTheFirstChild) {
  dir_node* dir = new dir_node("http://h/");
  recording_node* first = new recording_node("first");
  ASSERT_TRUE(dir->add("x", first));
  EXPECT_FALSE(dir->add("x", new recording_node("second")));
  EXPECT_EQ(body(dir->get("/x", request::get_of("/x"))), "first");

  EXPECT_TRUE(dir->remove("x"));
  EXPECT_FALSE(dir->remove("x"));
  EXPECT_EQ(body(dir->get("/x", request::get_of("/x"))), "Component not found: x");
  EXPECT_TRUE(dir->add("x", new recording_node("second")));
  EXPECT_EQ(body(dir->get("/x", request::get_of("/x"))), "second");
}

TEST(TopNode, RoutesItsWordsAndItsGames) {
  top_node* root = new top_node("http://h/", ANTICHESS_ASSET_BASE);
  recording_node* game = new recording_node("game");
  ASSERT_TRUE(root->add("12", game));
  std::string welcome = body(root->welcome(nullptr));
  // Shared by both forms; the time inputs are left out because only the new game form has them.
  const std::string fields =
      "Name of Human Player: <input name=\"name\">\n<br>\n"
      "Opponent type: \n<select name=\"opponent\">\n"
      "<option selected>Computer</option>\n<option>Human</option>\n"
      "</select>\n<br>\n"
      "Side you want to play: \n<select name=\"side\">\n"
      "<option selected>white</option>\n<option>black</option>\n"
      "</select>\n<br>\n";
  EXPECT_EQ(welcome,
            "<html> <head>\n<title>Antichess</title>\n</head><body>\n"
            "<h1>Welcome to Antichess</h1>\n"
            "For help with Antichess, go to the <a\nhref=\"" +
                std::string(ANTICHESS_ASSET_BASE) +
                "help.html\">Antichess Help Page</a>. Otherwise, you may\n"
                "start a new game, load a saved game, or \n"
                "<a href=http://h/incomplete_games>join an incomplete "
                "game</a>.\n<hr>\n"
                "<h2>Start a New Game</h2>\n"
                "<form method=\"get\" action=\"http://h/new_game\">\n\n" +
                fields +
                "Time for white (in seconds): <input name=\"wtime\" "
                "type=\"int\">\n<br>\n"
                "Time for black (in seconds): <input name=\"btime\" "
                "type=\"int\">\n<br>\n"
                "<input type=\"submit\" value=\"Enter game\">\n"
                "<input type=\"reset\" value=\"Reset game info\">\n"
                "</form>\n<hr>\n"
                "<h2>Load a Saved Game</h2>\n"
                "<form method=\"get\" action=\"http://h/new_game\">\n\n"
                "File to load: <input name=\"load\">\n<br>\n" +
                fields +
                "<input type=\"submit\" value=\"Load game\">\n"
                "<input type=\"reset\" value=\"Reset game info\">\n"
                "</form>\n<hr>\n<address>" +
                ANTICHESS_CONTACT_EMAIL + "</address>\n");

  // The root's own page ignores any further path and query. "%77" is an encoded "w", so the root,
  // unlike a plain dir_node, decodes the first component before looking it up.
  const char* welcome_targets[] = {"/",          "/welcome", "/welcome/x",
                                   "/%77elcome", "/?x=1",    "/welcome?x=1"};
  for (const char* t : welcome_targets) {
    http_response* r = root->get(t, request::get_of(t));
    EXPECT_EQ(r->code(), 200) << t;
    EXPECT_EQ(body(r), welcome) << t;
  }

  // Only the first component is decoded: a malformed escape after the game's number is passed on
  // untouched, for the child to judge.
  EXPECT_EQ(body(root->get("/12/%zz", request::get_of("/12/%zz"))), "game");
  EXPECT_EQ(s(game->seen), "%zz");
  EXPECT_EQ(body(root->get("/12/3/board?a=b", request::get_of("/12/3/board?a=b"))), "game");
  EXPECT_EQ(s(game->seen), "3/board?a=b");

  // The same "%zz" as first component can't be decoded, which ends the request with 400 before any
  // lookup could answer 404.
  http_response* bad = root->get("/%zz", request::get_of("/%zz"));
  EXPECT_EQ(bad->code(), 400);
  EXPECT_EQ(body(bad),
            "<strong> Your request contained a URIthat could not be escape "
            "decoded; throw away your browser and get a life.</strong>");
  // A well-formed word that names neither a page of the root nor a child gets the same message as
  // in a plain directory.
  http_response* missing = root->get("/xyz", request::get_of("/xyz"));
  EXPECT_EQ(missing->code(), 404);
  EXPECT_EQ(body(missing), "Component not found: xyz");
}

}  // namespace
