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

}  // namespace pages_test

#endif
