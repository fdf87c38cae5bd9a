// The site's nodes asked in place, without a server: a scratch folder to
// work in for a test's life, and requests sent as a browser holding a
// cookie jar would send them.
#ifndef ANTICHESS_TESTS_IN_PROCESS_SITE_H
#define ANTICHESS_TESTS_IN_PROCESS_SITE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cookie_jar.h"
#include "game/scanned_members.h"
#include "http_response.h"
#include "pages_support.h"
#include "request.h"
#include "scratch_folder.h"
#include "top_node.h"

namespace pages_test {

// Works in a fresh scratch folder holding the usual initial board until
// it goes; then goes back where it began (or to /tmp, when an earlier test
// removed that folder under the program) and removes the scratch folder.
class site_folder {
 public:
  explicit site_folder(const char* name)
      : folder_(testing_support::make_scratch_folder(name)),
        working_(::get_current_dir_name()) {
    if (::chdir(folder_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << folder_;
    std::ofstream("initial.brd") << initial_brd;
  }
  ~site_folder() {
    if (::chdir(working_) != 0 && ::chdir("/tmp") != 0) ADD_FAILURE();
    std::free(working_);
    testing_support::remove_folder(folder_);
  }
  site_folder(const site_folder&) = delete;
  site_folder& operator=(const site_folder&) = delete;

 private:
  std::string folder_;
  char* working_;
};

// A GET of uri, or a POST of body with content type `type`, asked of root
// with jar's cookies; jar keeps what the answer sets.
inline answer ask_site(top_node* root, cookie_jar& jar,
                           const std::string& uri, const std::string& body = "",
                           const char* type = nullptr) {
  map<string, string>* headers = new map<string, string>(4);
  std::string line = jar.line_for(uri);
  if (!line.empty())
    headers->store("Cookie", line.substr(8, line.size() - 10).c_str());
  request* req = type ? request::post_of(uri.c_str(), body.c_str(), type,
                                         headers)
                      : request::get_of(uri.c_str(), headers);
  http_response* r = root->get(uri.c_str(), req);
  std::ostringstream out;
  r->send(out);
  answer a = split(out.str());
  jar.keep(a.head);
  return a;
}

// A fixture with a site served in place in its own scratch folder, asked
// through both faces: the classic words by address (send) and the live
// interface's actions (act), by Ann, Bob and Cy, each with a cookie jar.
// Its members are scanned by the collector; a fixture built on it scans
// its own collector members with a scanned_members of its own.
struct faces_fixture : public ::testing::Test {
  explicit faces_fixture(const char* folder_name) : folder(folder_name) {}

  answer send(cookie_jar& jar, const std::string& uri,
              const std::string& body = "", const char* type = nullptr) {
    return ask_site(root, jar, uri, body, type);
  }
  // The live interface's action `what` on game g, with a JSON body.
  answer act(cookie_jar& jar, const std::string& g, const std::string& what,
             const std::string& body = "{}") {
    return send(jar, "/" + g + "/api/" + what, body, "application/json");
  }

  scanned_members<faces_fixture> scanned{this};
  site_folder folder;
  top_node* root = new top_node("http://h/", "/a/");
  cookie_jar ann, bob, cy;
};

}  // namespace pages_test

#endif
