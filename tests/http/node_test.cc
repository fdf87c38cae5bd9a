// The web nodes of this layer in-process: routing by directories, their
// listing and children, and the files an asset node serves or refuses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "standard_lines.h"
#include "asset_node.h"
#include "dir_node.h"
#include "http_response.h"
#include "request.h"
#include "request_number.h"
#include "scratch_folder.h"

namespace {

std::string text(const string& s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

std::string sent(http_response* r) {
  std::ostringstream out;
  r->send(out);
  return out.str();
}

std::string body(http_response* r) {
  std::ostringstream out;
  r->body(out);
  return out.str();
}

// Answers with its name and the part of the target it was given.
class echo_node : public web_node {
 public:
  explicit echo_node(const char* name) : name_(name) {}
  http_response* get(string uri, request*) override {
    return new simple_response(name_ + string(":") + uri, false);
  }

 private:
  string name_;
};

TEST(DirNode, RoutesByTheFirstComponent) {
  dir_node* dir = new dir_node("http://h/top");
  EXPECT_EQ(text(dir->base_uri()), "http://h/top");
  EXPECT_TRUE(dir->add("a", new echo_node("A")));
  EXPECT_TRUE(dir->add("b", new echo_node("B")));
  EXPECT_FALSE(dir->add("a", new echo_node("other")));  // the first stays
  // Runs of slashes count as one separator, so "//a//x" reaches A with "x". A query stays with the
  // component it follows: A gets "x/y?q=1" whole, but in "/b?q" it belongs to the name already
  // used for routing, and B gets nothing.
  struct {
    const char* target;
    const char* answer;
  } cases[] = {
      {"/a", "A:"},
      {"/a/x/y?q=1", "A:x/y?q=1"},
      {"//a//x", "A:x"},
      {"/b?q", "B:"},  // the query goes with the last component
  };
  for (const auto& c : cases)
    EXPECT_EQ(body(dir->get(c.target, request::get_of(c.target))), c.answer) << c.target;

  // The body repeats text from the target, so its angle brackets must come back as entities or
  // they would act as markup. Only the component that failed to match is named, not the "/e"
  // behind it.
  http_response* missing = dir->get("/c<d>/e", request::get_of("/c<d>/e"));
  EXPECT_EQ(missing->code(), 404);
  EXPECT_EQ(body(missing), "Component not found: c&lt;d&gt;");

  EXPECT_TRUE(dir->remove("a"));
  EXPECT_FALSE(dir->remove("a"));
  EXPECT_EQ(dir->get("/a", request::get_of("/a"))->code(), 404);
  EXPECT_EQ(body(dir->get("/b", request::get_of("/b"))), "B:");
}

TEST(DirNode, ListsItselfAndWalksItsChildren) {
  dir_node* dir = new dir_node("http://h/top");
  web_node* a = new echo_node("A");
  web_node* b = new echo_node("B");
  dir->add("a", a);
  dir->add("b", b);
  const std::string listing = testing_support::standard_lines(
      "HTTP/1.0 200 Ok\n"
      "Server: Orvane Tessil HTTP server code\nMIME-version: 1.0\n"
      "Content-type: text/html\n\r\n"
      "<head><title>Directory Node</title>\n"
      "<body><h1>Directory:</h1>\n <ul>\n"
      "<li><a href=\"http://h/top/a\">a</a>\n"
      "<li><a href=\"http://h/top/b\">b</a>\n"
      "</ul>\n");
  // In the table's visit order (see the table's tests).
  for (const char* target : {"", "/", "//?x=1"})
    EXPECT_EQ(sent(dir->get(target, request::get_of(target))), listing) << target;

  // A set keeps the check independent of the order in which the children are visited.
  std::set<web_node*> walked;
  generator<web_node*>* children = dir->descendants();
  web_node* child = nullptr;
  while (children->get(child)) walked.insert(child);
  EXPECT_EQ(walked, (std::set<web_node*>{a, b}));

  // A node without children walks nothing.
  web_node* leaf = a;
  // echo_node does not override descendants, so this exercises the web_node default, which must
  // return a usable generator, not null.
  EXPECT_FALSE(leaf->descendants()->get(child));
}

// A scratch folder of files for an asset node.
class AssetNode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_scratch_folder("assets");
  }
  // Runs even when an ASSERT ends the test early, so the folder does not outlive it.
  void TearDown() override { testing_support::remove_folder(dir_); }
  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a node reads it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(AssetNode, ServesPlainFilesAndKeepsThem) {
  // The length is explicit because the data holds a zero byte; without it the string would stop
  // after the six characters "GIF89a".
  const std::string gif("GIF89a\0\1\2", 9);
  write("p.gif", gif);
  write("help.html", "<p>help</p>");
  asset_node* node = new asset_node(dir_.c_str());
  EXPECT_EQ(sent(node->get("p.gif", request::get_of("p.gif"))),
            testing_support::standard_lines(
                "HTTP/1.0 200 Ok\n"
                "Server: Orvane Tessil HTTP server code\nMIME-version: 1.0\n"
                "Content-type: image/gif\nContent-length: 9\n"
                "Cache-control: max-age=86400\n\r\n" +
                gif));
  // The query takes no part in finding the file or its type.
  http_response* page = node->get("help.html?x=1", request::get_of("help.html?x=1"));
  EXPECT_EQ(text(page->content_type()), "text/html");
  EXPECT_EQ(body(page), "<p>help</p>");

  // Read once: the kept copy is served after the file is gone.
  ASSERT_EQ(::unlink((dir_ + "/p.gif").c_str()), 0);
  EXPECT_EQ(body(node->get("p.gif", request::get_of("p.gif"))), gif);
}

TEST_F(AssetNode, RefusesWhatIsNotAPlainServedFile) {
  write("notes.txt", "text");
  // One byte over 4 MiB, under an extension that is otherwise served, so only the size can cause
  // the refusal.
  write("big.gif", std::string(4 * 1024 * 1024 + 1, 'x'));
  write("ok.gif", "GIF");
  ASSERT_EQ(::mkdir((dir_ + "/folder.gif").c_str(), 0755), 0);
  // The link points to a file that is served under its own name, so the refusal comes from its
  // being a link.
  ASSERT_EQ(::symlink((dir_ + "/ok.gif").c_str(), (dir_ + "/link.gif").c_str()),
            0);
  asset_node* node = new asset_node(dir_.c_str());
  const char* refused[] = {"notes.txt", "big.gif", "folder.gif", "link.gif",
                           "none.gif",  "",        "../ok.gif",  "x/ok.gif"};
  for (const char* name : refused) {
    http_response* r = node->get(name, request::get_of(name));
    EXPECT_EQ(r->code(), 404) << name;
    EXPECT_EQ(body(r), "File not found") << name;
  }
  EXPECT_EQ(node->get("ok.gif", request::get_of("ok.gif"))->code(), 200);
}

TEST(AssetNames, SafeNamesAndTypes) {
  // The two checks are independent: ".hidden.gif" has a type but an unsafe name, "notes.txt" a
  // safe name but no type.
  struct {
    const char* name;
    bool safe;
    const char* type;
  } cases[] = {
      {"wbking.gif", true, "image/gif"},
      {"help.html", true, "text/html"},
      {"A-b_9.x.gif", true, "image/gif"},
      {"play.css", true, "text/css"},
      {"play.js", true, "text/javascript"},
      {"piece-wk.svg", true, "image/svg+xml"},
      {"notes.txt", true, ""},
      {"noext", true, ""},
      {"", false, ""},
      {".hidden.gif", false, "image/gif"},
      {"a..gif", false, "image/gif"},
      {"a/b.gif", false, "image/gif"},
      {"a b.gif", false, "image/gif"},
      {"a%2e.gif", false, "image/gif"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_node::safe_name(c.name), c.safe) << c.name;
    EXPECT_EQ(text(asset_node::type_of(c.name)), c.type) << c.name;
  }
}

TEST(RequestNumber, LeadingNumbersReadLikeAtoiWithoutOverflow) {
  // leading_decimal stops at 10^15 either way, so fifteen nines pass unchanged and a longer run is
  // clamped. leading_int clamps to the int range: 2147483648 gives 2147483647. A sign must touch
  // its digits, so "- 3" reads as 0.
  struct {
    const char* in;
    long decimal;
    int as_int;
  } cases[] = {
      {"42", 42, 42},
      {"  -17x", -17, -17},
      {"+8", 8, 8},
      {"\t\n 5 6", 5, 5},
      {"", 0, 0},
      {"abc", 0, 0},
      {"- 3", 0, 0},
      {"00012", 12, 12},
      {"2147483647", 2147483647L, 2147483647},
      {"2147483648", 2147483648L, 2147483647},
      {"-2147483649", -2147483649L, -2147483647 - 1},
      {"999999999999999", 999999999999999L, 2147483647},
      {"99999999999999999999999", 1000000000000000L, 2147483647},
      {"-99999999999999999999999", -1000000000000000L, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leading_decimal(c.in), c.decimal) << c.in;
    EXPECT_EQ(leading_int(c.in), c.as_int) << c.in;
  }
}

}  // namespace
