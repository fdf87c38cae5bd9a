// The held connections as lists through the connections: the parked
// answers of each subject, and the rest.
#include "held_answers.h"

#include <algorithm>
#include <cstdint>

#include "http_response.h"

// Alignment leaves a pointer's low bits nearly constant, so they are shifted away and higher bits
// are mixed in.
int held_answers::subject_key::hash() const {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  return static_cast<int>((v >> 4) ^ (v >> 24));
}

held_answers::held_answers() {}

// The state must be set before this call, since it decides where the subject is found: in the
// response of a parked answer, in the stream between parts. Other held connections have no subject
// and go to others.
void held_answers::add(connection* c) {
  const void* s = c->state == connection::parked ? c->response->subject()
                  : c->state == connection::between_parts
                      ? c->stream->subject()
                      : nullptr;
  subject_list* list = &others;
  if (s) {
    subject_chain* own = nullptr;
    if (!by_subject.find(subject_key{s}, own)) {
      own = new subject_chain();
      by_subject.add_new(subject_key{s}, own);
      by_subject.allowAutoResize();
    }
    list = &own->list;
  }
  // Kept on the connection so that remove finds the same list without asking the response, which
  // may be gone by then.
  c->subject = s;
  list->append(c);
}

// Must run while the connection still has its old state, as enter and close_connection do: the
// state tells whether it is in a list at all.
void held_answers::remove(connection* c) {
  if (!connection::held_phase(c->state)) return;
  if (c->subject) {
    subject_chain* own = nullptr;
    by_subject.find(subject_key{c->subject}, own);
    own->list.take_out(c);
    // An empty chain is dropped at once, so the map does not grow with subjects nobody waits for.
    if (!own->list.first) {
      by_subject.remove(subject_key{c->subject}, own);
      by_subject.allowAutoResize();
    }
  } else {
    others.take_out(c);
  }
  c->subject = nullptr;
}

void held_answers::changed_any() {
  recheck = true;
  recheck_all = true;
}

void held_answers::changed(const void* subject) {
  recheck = true;
  // Everything will be looked at anyway, so single subjects need no noting.
  if (recheck_all) return;
  for (int i = 0; i < changed_subjects.length() && i < 16; i++)
    if (changed_subjects[i] == subject) return;
  changed_subjects.append(subject);
}

// Appends the connections to look at again to due and resets the notes, so changes reported from
// here on count for the next call. Connections without a subject are included either way.
void held_answers::take_due(const arrival_list& everyone,
                            array<connection*>& due) {
  recheck = false;
  // After changes of some subjects only, the answers parked for other
  // subjects are left alone.
  if (recheck_all) {
    for (connection* c = everyone.first; c; c = c->newer)
      if (connection::held_phase(c->state)) due.append(c);
  } else {
    for (connection* c = others.first; c; c = c->list_next) due.append(c);
    for (int i = 0; i < changed_subjects.length(); i++) {
      subject_chain* own = nullptr;
      if (!by_subject.find(subject_key{changed_subjects[i]}, own)) continue;
      for (connection* c = own->list.first; c; c = c->list_next)
        due.append(c);
    }
    // The connections were gathered list by list; sorting by order keeps one subject's from going
    // ahead of another's that came earlier in that order.
    std::sort(due.data(), due.data() + due.length(),
              [](connection* a, connection* b) { return a->order < b->order; });
  }
  recheck_all = false;
  changed_subjects.clear();
}
