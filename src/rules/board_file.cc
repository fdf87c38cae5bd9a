// The board file: reading the position part, and writing the whole file
// (side to move, both clocks, position); reading a file from the data
// folder without following links, and saving one by writing a temporary
// file and renaming it over the old one.
#include "board_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "check.h"
#include "chess_display_board.h"
#include "debug.h"
#include "fd_io.h"
#include "piece.h"
#include "settings.h"

chess_display_board::chess_display_board(std::istream& in)
    : changed(true),
      white_pieces(0),
      black_pieces(0),
      starting_pieces_(0),
      player_to_move(0),
      squares(8),
      initialized(true),
      version(0) {
  for (int y = 0; y < 8; y++) squares.append(array<square_content>(8));

  // The next 64 non-blank characters, rank 8 first, file a first.
  int stored = 0;
  for (int k = 63; k >= 0; k--) {
    if (!in.good()) break;
    char c;
    if (!(in >> c)) break;
    square_content s = ctosquare(c);
    if (s.piece_color == white) white_pieces++;
    if (s.piece_color == black) black_pieces++;
    if (s.piece_type == invalid) {
      initialized = false;
      break;
    }
    // Rank k / 8; the rank's squares come file a first.
    s.square_color = square_shade(7 - k % 8, k / 8);
    s.square_type = plain;
    squares[k / 8].append(s);
    stored++;
  }
  if (stored < 64) initialized = false;

  if (!initialized) {
    if (debug_output()) std::cerr << "Invalid board format\n";
    white_pieces = 0;
    black_pieces = 0;
    for (int y = 0; y < 8; y++) {
      array<square_content>& row = squares[y];
      row.clear();
      for (int x = 0; x < 8; x++) {
        square_content s;
        // Shaded the other way round, a1 light: such a board is refused
        // and never shown.
        s.square_color = square_shade(x, y) == black ? white : black;
        row.append(s);
      }
    }
  }
  player_to_move = 0;
  starting_pieces_ = white_pieces + black_pieces;
}

void chess_display_board::set_player_to_move(int p) {
  CHECK(p == 0 || p == 1, "no such side to move");
  player_to_move = p;
  touch();
}

void chess_display_board::save(std::ostream& out) const {
  out << (player_to_move == 0 ? "W\n" : "B\n");
  // The clocks belong to the game's players; a board without a game (a
  // board under test, or one not yet handed to its game) has none.
  long times[2] = {0, 0};
  if (clocks != nullptr) {
    for (int i = 0; i < 2; i++) times[i] = clocks->time_left(i);
  }
  out << times[0] << " " << times[1] << std::endl;
  for (int y = 7; y >= 0; y--) {
    char line[9];
    for (int x = 0; x < 8; x++) line[x] = squaretoc(squares[y][x]);
    line[8] = '\n';
    out.write(line, 9);
  }
}

std::string chess_display_board::position_line() const {
  std::string line = player_to_move == 0 ? "W " : "B ";
  line += std::to_string(starting_pieces_) + " ";
  for (int y = 7; y >= 0; y--)
    for (int x = 0; x < 8; x++) line += squaretoc(squares[y][x]);
  return line;
}

bool chess_display_board::finish_from_position_line(const std::string& line) {
  if (!initialized || line.size() < 4 || (line[0] != 'W' && line[0] != 'B'))
    return false;
  int start = 0;
  size_t i = 2;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++)
    start = start * 10 + (line[i] - '0');
  if (i == 2 || i > 4 || start < white_pieces + black_pieces) return false;
  player_to_move = line[0] == 'W' ? 0 : 1;
  starting_pieces_ = start;
  touch();
  return true;
}

const char* const initial_board_file = "initial.brd";

namespace {

// The reserved files' names: set while the server starts, before any save.
std::vector<std::string>& reserved_names() {
  static std::vector<std::string> names;
  return names;
}

std::string in_dir(const std::string& dir, const std::string& name) {
  return dir.empty() || dir == "." ? name : dir + "/" + name;
}

std::string reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Saved files in dir: regular files, not hidden, initial_board_file aside.
long saved_files(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return -1;
  long count = 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' ||
        std::strcmp(e->d_name, initial_board_file) == 0 ||
        reserved_data_file(e->d_name))
      continue;
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      regular =
          ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode);
    }
    if (regular) count++;
  }
  ::closedir(d);
  return count;
}

}  // namespace

void reserve_data_file(const std::string& name) {
  if (!reserved_data_file(name)) reserved_names().push_back(name);
}

bool reserved_data_file(const std::string& name) {
  for (const std::string& reserved : reserved_names())
    if (reserved == name) return true;
  return false;
}

long max_saved_files() {
  return env_setting("ANTICHESS_MAX_SAVED_FILES");
}

bool read_board_file(const std::string& dir, const std::string& name,
                     std::string& text) {
  // Not blocking: a pipe put in the file's place must not hold up the loop.
  int fd = ::open(in_dir(dir, name).c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  text.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

save_result save_board_file(const std::string& dir, const std::string& name,
                            const std::string& text, long max_files,
                            std::string& why) {
  const std::string target = in_dir(dir, name);
  if (reserved_data_file(name)) {
    why = "that name is the archive's, not a board file's";
    return save_result::refused;
  }
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      why = "a file of that name exists and is not a plain file "
            "(a link, a folder or a device)";
      return save_result::refused;
    }
  } else if (errno != ENOENT) {
    why = reason("cannot look at the file");
    return save_result::failed;
  } else {
    long count = saved_files(dir);
    if (count < 0) {
      why = reason("cannot read the data folder");
      return save_result::failed;
    }
    if (count >= max_files) {
      why = "the data folder already holds " + std::to_string(count) +
            " saved files, the most it may hold; save over an existing "
            "file instead";
      return save_result::refused;
    }
  }

  std::string temp = in_dir(dir, ".save-XXXXXX");
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) {
    why = reason("cannot create a temporary file");
    return save_result::failed;
  }
  const char* failed = nullptr;
  // A new file's usual mode: 0664 as reduced by the umask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0664 & ~mask) != 0)
    failed = "cannot set the file's permissions";
  else if (!write_all(fd, text.data(), text.size()))
    failed = "cannot write the file";
  else if (::fsync(fd) != 0)
    failed = "cannot flush the file to the disk";
  if (failed) {
    why = reason(failed);
    ::close(fd);
    ::unlink(temp.c_str());
    return save_result::failed;
  }
  if (::close(fd) != 0) {
    why = reason("cannot write the file");
    ::unlink(temp.c_str());
    return save_result::failed;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    why = reason("cannot put the file in place");
    ::unlink(temp.c_str());
    return save_result::failed;
  }
  // The rename itself reaches the disk with the folder.
  int folder = ::open(dir.empty() ? "." : dir.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return save_result::saved;
}
