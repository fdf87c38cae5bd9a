// Board files in the data folder: reading one without following links, and
// saving one so that the file is always whole (its earlier content or the
// new one, never a part).
#ifndef ANTICHESS_BOARD_FILE_H
#define ANTICHESS_BOARD_FILE_H

#include <string>

// The file new games start from; saves never replace it.
extern const char* const initial_board_file;

// The longest file name a save takes.
const int max_board_file_name = 128;

// Files of the data folder that are no board files (the archive's SQLite
// database and the files beside it): a save never makes nor replaces one,
// and they are not counted among the saved files. name: a file's name in
// the data folder.
void reserve_data_file(const std::string& name);
bool reserved_data_file(const std::string& name);

// How many saved files the data folder may hold at most: the environment's
// ANTICHESS_MAX_SAVED_FILES when it is a whole number, else 10000.
long max_saved_files();

// Reads the regular file name in folder dir into text. Symbolic links,
// folders, pipes and devices are refused like a missing file: false.
bool read_board_file(const std::string& dir, const std::string& name,
                     std::string& text);

// Saves text as name in folder dir: written to a hidden temporary file
// there, flushed to the disk, then renamed over name, and the folder
// flushed. A name that is a link or anything but a regular file is not
// replaced, and a new file is not made when the folder already holds
// max_files saved files (every regular file not hidden, initial_board_file
// and the reserved files aside); a reserved file is refused. Unless saved, why is set to the reason and any earlier file is
// intact: refused for a name or a folder that cannot take the file, failed
// when the system could not do its part.
enum class save_result { saved, refused, failed };
save_result save_board_file(const std::string& dir, const std::string& name,
                            const std::string& text, long max_files,
                            std::string& why);

#endif
