// The games folder and the journals' rounds to the disk.
#ifndef ANTICHESS_JOURNAL_SHELF_H
#define ANTICHESS_JOURNAL_SHELF_H

#include <string>
#include <vector>

#include "event_loop.h"
#include "gc_object.h"
#include "journal_files.h"
#include "template/array"

class game;
class game_journal;
class sync_crew;

// What a change that could not be kept is answered with (503).
extern const char* const journal_not_kept_text;

// The games folder: where the live games' journals are, with its folders
// finished/ (retired games) and damaged/ (journals that could not be read).
// It brings the journals written since the last answers to the disk in one
// round (one fdatasync per journal) before the answers are written.
class journal_shelf : public gc_object, public answer_barrier {
 public:
  // folder: the games folder, made when missing. keep_finished: retired
  // journals go to finished/; otherwise they are deleted. files: what the
  // journals open, write, sync, cut and close their files with.
  journal_shelf(const std::string& folder, bool keep_finished,
                journal_files* files = journal_files::system());
  journal_shelf(const journal_shelf&) = delete;
  journal_shelf& operator=(const journal_shelf&) = delete;

  const std::string& folder() const { return folder_; }
  std::string path_of(const std::string& number) const;
  bool keep_finished() const { return keep_finished_; }
  // The folder's subfolder name (finished, damaged), made when missing.
  std::string subfolder(const char* name) const;
  journal_files* files() const { return files_; }

  // A round: brings every journal written to since the last round began
  // to the disk (fdatasync each, the folder too when a journal was made);
  // the files stay open. The syncs run on helper threads, side by side
  // (one thread a journal, up to 16), so that a round costs about one
  // sync of the disk whatever the number of journals, and the loop serves
  // on meanwhile. start_round answers the descriptor that is readable when
  // they are done, or -1 when there was nothing to sync.
  int start_round() override;
  void finish_round() override;
  // A whole round, waited for here.
  void sync();
  // With a loop the journals wait for its barrier; without one each record
  // is handed to the system at once (nothing is synced unless sync is
  // called). Either way a journal's file is open from its game's creation
  // (or rebuilding) until the game is let go.
  void sync_with(event_loop* loop);
  bool grouped() const { return grouped_; }

  // Moves the journal file named file (in the folder, or in its subfolder
  // named from) to damaged/, saying why on the error output in one line.
  void set_aside(const std::string& file, const std::string& why,
                 const std::string& from = std::string());
  // Keeps the journal named file up to its first `keep` bytes: the rest
  // is copied to damaged/FILE.rest and the file cut there, with one line
  // on the error output saying why.
  void cut_back(const std::string& file, long long keep,
                const std::string& why);

  // After its round, the reason why the changes made by request (a number
  // from event_loop::serving) were not kept, or null: its answer is then
  // a refusal. Each refused request is answered so once.
  const char* refused(long request) override;
  // The games whose journal failed to keep a change since the last call:
  // each is to be rebuilt from its file (which holds what was kept) and no
  // longer served itself.
  array<game*> take_failed();
  bool has_failed() const { return failed_.length() > 0; }

  // Journals written to since the last sync (for the journals).
  void written(game_journal* j, bool made);
  // A journal could not keep a change: its game is to be rebuilt, and the
  // answers of requests (event_loop::serving numbers) are refused.
  void failed(game_journal* j, const array<long>& requests);
  // Number of fdatasync calls made so far (for measurements and tests).
  long syncs() const { return syncs_; }
  // Rounds finished so far, the microseconds they took in all (from their
  // start to their end), and the journals that failed to keep a change.
  long rounds() const { return rounds_; }
  long long round_us() const { return round_us_; }
  long failures() const { return failures_; }

 private:
  std::string folder_;
  bool keep_finished_;
  journal_files* files_;
  bool grouped_;
  bool folder_dirty_;
  long syncs_;
  long rounds_ = 0;
  long long round_us_ = 0;
  long long round_started_us_ = 0;
  long failures_ = 0;
  array<game_journal*> dirty_;
  sync_crew* crew_;
  bool round_running_;
  // The running round's journals, and the descriptor of the folder when it
  // is in the round (the last of round_fds_), with the journals made since
  // the round before.
  array<game_journal*> round_journals_;
  array<game_journal*> made_;
  array<game_journal*> round_made_;
  int round_folder_fd_;
  std::vector<int> round_fds_;  // the running round's descriptors
  int round_signal_;
  array<long> refused_;  // requests whose answers are refusals
  array<game*> failed_;  // games to be rebuilt
};

#endif
