// The held connections (their heads served, no answer written yet) by what
// they wait for: a change of one subject (a game) looks only at the answers
// parked for it and at the requests waiting for a busy target, not at
// every connection, so that with thousands held a move elsewhere costs no
// more than with a few.
#ifndef ANTICHESS_HELD_ANSWERS_H
#define ANTICHESS_HELD_ANSWERS_H

#include "connection.h"
#include "gc_object.h"
#include "template/array"
#include "template/bhash"

class held_answers : public gc_object {
 public:
  held_answers();

  // c enters a held phase (waiting, answered, parked, between_parts): it
  // joins the list of its answer's subject when parked (or between parts)
  // with one, else the others'.
  void add(connection* c);
  // c leaves its held phase (or is closed).
  void remove(connection* c);

  // Something the held connections wait for has changed: anything
  // (changed_any), or one subject.
  void changed_any();
  void changed(const void* subject);
  // Whether a change is noted since the last look.
  bool pending() const { return recheck; }
  // The held connections to look at again after the changes noted, in
  // arrival order (everyone: every connection, oldest first); the changes
  // are forgotten.
  void take_due(const arrival_list& everyone, array<connection*>& due);

 private:
  // A subject as a key of the collector's tables.
  struct subject_key {
    const void* p = nullptr;
    int hash() const;
    bool operator==(const subject_key& o) const { return p == o.p; }
  };
  struct subject_chain : public gc_object {
    subject_list list;
  };
  map<subject_key, subject_chain*> by_subject{64};
  subject_list others;  // waiting for a busy target, or for any change
  array<const void*> changed_subjects;  // since the last look
  bool recheck = false;      // something held connections wait for changed
  bool recheck_all = false;  // and it may be anything (changed_any)
};

#endif
