// The format of a game's journal: an append-only text file in the games
// folder that holds what created the game and then one line for each event
// that changed it, so that the game can be rebuilt after the server stops.
// The writer (game_journal.h), the reader (journal_reader.h) and replay
// (journal_replay.h) all take the keywords from the one table below.
//
// The first line is the version line, "antichess-journal 1". Then one
// record a line, its fields separated by single spaces:
//
//   KEYWORD WALL_MS CLOCK0_US CLOCK1_US FIELD...
//
// WALL_MS is the wall-clock time of the record in milliseconds since 1970;
// CLOCK0_US and CLOCK1_US are white's and black's time left in microseconds
// after the event. A field is text in which every byte below 0x21, '%' and
// 0x7f are written %XX (two upper-case hexadecimal digits), so that no name
// or message can break a line or a field; an empty field is "%". SEAT is
// "0" (white) or "1" (black). The records are those of journal_keywords.
//
// Journals written before a keyword existed read as they always did; a
// keyword the reader does not know is a bad record (journal_reading::
// broken), so a server older than a journal's records keeps it only up to
// the first of them.
//
// A record is written with one write() as its event happens, so that a
// killed process leaves every record whole but perhaps the last. A record
// that cannot be written whole is cut off again (the file goes back to its
// length before it), and one that cannot be synced takes the records after
// the last synced one with it: the file then holds only what was kept, and
// the game is rebuilt from it (journal_shelf::take_failed).
#ifndef ANTICHESS_JOURNAL_FORMAT_H
#define ANTICHESS_JOURNAL_FORMAT_H

#include <string>

#include "str.h"
#include "template/array"

// The version line that starts every journal.
extern const char* const journal_version_line;

// A keyword of the format and its fields, named as the comments say.
struct journal_keyword {
  const char* name;
  const char* fields;  // the fields' names, one space between them

  constexpr int field_count() const {
    if (fields[0] == '\0') return 0;
    int n = 1;
    for (const char* c = fields; *c; c++)
      if (*c == ' ') n++;
    return n;
  }
  // The record is about the seat its first field names.
  constexpr bool names_seat() const {
    return fields[0] == 'S' && fields[1] == 'E' && fields[2] == 'A' &&
           fields[3] == 'T' && (fields[4] == ' ' || fields[4] == '\0');
  }
};

// Every record a journal holds.
inline constexpr journal_keyword journal_keywords[] = {
    // The game NUMBER; CREATOR "w" or "b", the side of the player who
    // started it; BOARD the starting board file; KINDs "human" or
    // "computer"; SEATED 1 when a person holds the seat, 0 when it is
    // free; GO 1 when the computer moves as soon as its turn comes. Always
    // the first record, and only there.
    {"create", "NUMBER CREATOR BOARD KIND0 NAME0 SEATED0 KIND1 NAME1 SEATED1 GO"},
    // The game is played by a referee program.
    {"referee", ""},
    // The seat's key is the one whose SHA-256 digest is HASH (hexadecimal),
    // or "-": the seat has no key.
    {"key", "SEAT HASH"},
    // SEAT moved, MOVE as "e2-e4".
    {"move", "SEAT MOVE"},
    // The computer in SEAT began to choose a move.
    {"think", "SEAT"},
    // SEAT gave up and lost. (Journals written before "timeout" existed
    // write it for a loss on time too: there the clocks tell which.)
    {"forfeit", "SEAT"},
    // SEAT won: a refused move found the game decided.
    {"decided", "SEAT"},
    // SEAT's name changed.
    {"name", "SEAT NAME"},
    // SEAT's clock was set (the clocks show the time).
    {"time", "SEAT"},
    // A person named NAME took the free SEAT.
    {"attach", "SEAT NAME"},
    // The person in SEAT left it.
    {"detach", "SEAT"},
    // The computer in SEAT now moves by itself (GO 1) or on request only
    // (0).
    {"setting", "SEAT GO"},
    // The computer in SEAT plays at LEVEL (when not 1).
    {"level", "SEAT LEVEL"},
    // TEXT joined the game's message log.
    {"message", "TEXT"},
    // The game was made from the live lobby, with INCREMENT milliseconds
    // added a move.
    {"live", "INCREMENT"},
    // SEAT called the game off.
    {"abort", "SEAT"},
    // The game may show versions up to CEILING before the next such
    // record; rebuilt, it starts above the last one (a journal without
    // one, written before these records were, starts above the wall-clock
    // milliseconds of the restart).
    {"versions", "CEILING"},
    // The rematch is game NUMBER, in which white's person here holds seat
    // SEAT0 and black's SEAT1.
    {"rematch", "NUMBER SEAT0 SEAT1"},
    // SEAT's key of the rematch was given to its browser, or lapsed when
    // SEAT was left: it is never given (again).
    {"claimed", "SEAT"},
    // SEAT ran out of time and lost.
    {"timeout", "SEAT"},
    // The game is the rematch of game NUMBER (a journal written before
    // this record does not say so).
    {"rematch_of", "NUMBER"},
};

// The table's keyword named name, or null.
const journal_keyword* journal_keyword_named(const std::string& name);

// A field as written in a record, and back (false for a bad escape).
std::string journal_escape(const string& field);
bool journal_unescape(const std::string& text, string& field);

// A record's line: keyword, time, clocks, then the fields escaped, and the
// line end.
std::string journal_line(const journal_keyword& keyword, long long wall_ms,
                         const long long clocks[2], const array<string>& fields);

#endif
