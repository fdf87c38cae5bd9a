// Static files: the piece images and the help page, read once and kept.
#include "asset_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http_response.h"
#include "url_ops.h"

namespace {


const int max_asset_size = 4 * 1024 * 1024;

// Reads a regular file whole; false if it is missing, not a plain file or
// too large.
bool read_file(const char* path, string& out) {
  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > max_asset_size) {
    ::close(fd);
    return false;
  }
  int size = static_cast<int>(info.st_size);
  char* buffer = static_cast<char*>(gc_allocate_atomic(size > 0 ? size : 1));
  int done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n <= 0) break;
    done += static_cast<int>(n);
  }
  ::close(fd);
  if (done != size) return false;
  out = string(buffer, size);
  return true;
}

}  // namespace

asset_node::asset_node(string folder)
    : folder_(folder), files_(new map<string, string>(0)) {}

bool asset_node::safe_name(string name) {
  int length = name.length();
  if (length == 0 || name[0] == '.') return false;
  for (int i = 0; i < length; i++) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!ok) return false;
    if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
  }
  return true;
}

string asset_node::type_of(string name) {
  string ext = extension(name);
  if (ext == "gif") return "image/gif";
  if (ext == "html") return "text/html";
  if (ext == "css") return "text/css";
  if (ext == "js") return "text/javascript";
  if (ext == "svg") return "image/svg+xml";
  return string();
}

http_response* asset_node::get(string uri, request*) {
  // The whole rest of the path must be one plain name; a query is ignored.
  string name = extract_pathname(uri);
  string type = type_of(name);
  if (!safe_name(name) || type.length() == 0)
    return new error_response(status_not_found, "File not found");
  string bytes;
  if (!files_->find(name, bytes)) {
    string path = folder_ + "/" + name;
    if (!read_file(path.get_chars(), bytes))
      return new error_response(status_not_found, "File not found");
    files_->add(name, bytes);
    files_->allowAutoResize();
  }
  // Kept by the browser for a day.
  return new fixed_response(status_ok, type, bytes, "max-age=86400");
}
