// The growable array, the bucket lists and the hash table with its
// generators: counts, visit orders, resizing and the assertion texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fatal_text.h"
#include "str.h"
#include "template/array"
#include "template/bhash"

namespace {

std::string text(const string& s) {
  // Reading through the generator gives the characters whatever the string is built from, and the
  // copy can be compared and printed by the test library.
  std::string out;
  char c;
  for (generator<char>* g = s.chars(); g->get(c);) out += c;
  return out;
}

// Keys in the order a generator yields them, joined with commas.
std::string walk(generator<string>* g) {
  std::string out;
  string key;
  while (g->get(key)) out += (out.empty() ? "" : ",") + text(key);
  return out;
}

typedef map<string, int> int_table;

// A table kept the way a directory keeps its children: made with size 10
// and offered a resize after every addition.
struct directory_table {
  map<string, int>* table = new map<string, int>(10);
  void add(const char* key, int value) {
    // The resize is offered after the addition, so it sees a count that includes the new key.
    table->add(string(key), value);
    table->allowAutoResize();
  }
};

// ---- array ----

TEST(Array, AppendDoublesTheAllocation) {
  array<int> a;
  EXPECT_EQ(a.allocation(), 0);
  std::vector<int> seen;
  for (int i = 0; i < 9; i++) {
    a.append(i * i);
    seen.push_back(a.allocation());
  }
  // Storage grows only when an append finds it full: the third append turns 2 into 4, the fifth 4
  // into 8, and the ninth 8 into 16.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  ASSERT_EQ(a.length(), 9);
  for (int i = 0; i < 9; i++) EXPECT_EQ(a[i], i * i);
  EXPECT_EQ(a.data(), &a[0]);  // the storage itself, for bulk readers
  EXPECT_EQ(a.data()[8], 64);
  EXPECT_EQ(a.top(), 64);
}

TEST(Array, EnlargeAndShrinkKeepSlotContents) {
  array<string> strings;
  // The new slots can be read at once, so they must already hold empty strings, null pointers or
  // zeros.
  strings.enlarge_to(3);
  ASSERT_EQ(strings.length(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(strings[i].length(), 0);
  array<int*> pointers;
  pointers.enlarge_to(2);
  EXPECT_EQ(pointers[0], nullptr);
  EXPECT_EQ(pointers[1], nullptr);

  array<int> a;
  a.enlarge_to(3);
  EXPECT_EQ(a.fetch(2), 0);
  a.store(0, 10);
  a.store(1, 11);
  a.store(2, 12);
  a.enlarge_to(1);  // size shrinks, the slots keep their values
  EXPECT_EQ(a.length(), 1);
  EXPECT_EQ(a.allocation(), 3);
  a.enlarge_to(3);
  EXPECT_EQ(a[2], 12);
  a.enlarge_to(7);  // beyond the allocation: max(2 * 3, 7)
  EXPECT_EQ(a.allocation(), 7);
  EXPECT_EQ(a[1], 11);
  // This slot was never written, so it must be zero even though the array has just moved to larger
  // storage.
  EXPECT_EQ(a[6], 0);
  a.remove_many(a.length());
  EXPECT_EQ(a.length(), 0);
  a.append(5);
  a.append(6);
  // Clearing drops the elements but keeps the 7 slots, so the next append needs no new storage.
  a.clear();
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(a.allocation(), 7);
  a.append(1);
  EXPECT_EQ(a.remove(), 1);
}

TEST(Array, CopiesAndReclaim) {
  array<string> a(10);
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(a.allocation(), 10);
  for (const char* s : {"x", "y", "z"}) a.append(string(s));
  array<string> b(a);
  EXPECT_EQ(b.length(), 3);
  // A copy allocates for the length, 3, and not for the source's 10 slots.
  EXPECT_EQ(b.allocation(), 3);
  array<string>* c = a.copy();
  EXPECT_EQ(c->allocation(), 3);
  // Changing the source after both copies were made shows that neither shares its storage.
  a.store(0, string("changed"));
  EXPECT_EQ(text(b[0]), "x");
  EXPECT_EQ(text((*c)[0]), "x");

  array<string> d;
  d = a;  // grows to fit
  EXPECT_EQ(d.length(), 3);
  EXPECT_EQ(text(d[0]), "changed");
  d = d;  // self-assignment changes nothing
  EXPECT_EQ(d.length(), 3);
  EXPECT_EQ(text(d[2]), "z");
  array<string> small;
  small.append(string("only"));
  d = small;  // the storage never shrinks on assignment
  EXPECT_EQ(d.length(), 1);
  EXPECT_EQ(d.allocation(), 3);
  EXPECT_EQ(text(d.top()), "only");

  a.reclaim();
  // Reclaiming cuts the 10 slots down to the 3 in use; on a cleared array it leaves none at all.
  EXPECT_EQ(a.allocation(), 3);
  EXPECT_EQ(text(a[2]), "z");
  a.clear();
  a.reclaim();
  EXPECT_EQ(a.allocation(), 0);
}

TEST(Array, RemoveAtKeepsTheOrderOfTheRest) {
  array<int> a;
  for (int v : {10, 11, 12, 13}) a.append(v);
  // Each index applies to what the removal before it left: 10,12,13 after this one, then 10,12,
  // then 12.
  a.remove_at(1);  // middle
  a.remove_at(2);  // last
  a.remove_at(0);  // first
  ASSERT_EQ(a.length(), 1);
  EXPECT_EQ(a[0], 12);
}

TEST(ArrayDeathTest, AssertionTexts) {
  // The four ways to reach an element by index and top() share this bounds check, so one expected
  // text serves them all. With one element, 1 is the first index past the end.
  const std::string bound = fatal_text::assertion_only(
      "include/base/template/array", "(val >= 0) && (val < size_)");
  array<int> a;
  a.append(1);
  EXPECT_DEATH(a[1], bound);
  EXPECT_DEATH(a[-1], bound);
  EXPECT_DEATH(a.fetch(1), bound);
  EXPECT_DEATH(a.store(2, 0), bound);
  EXPECT_DEATH(a.remove_at(1), bound);
  array<int> empty;
  // On an empty array top() fails the index check, while remove() has its own check on the size.
  EXPECT_DEATH(empty.top(), bound);
  EXPECT_DEATH(empty.remove(), fatal_text::assertion_only(
                                   "include/base/template/array", "size_ > 0"));
  const std::string many = fatal_text::assertion_only(
      "include/base/template/array", "(num >= 0) && (num <= size_)");
  EXPECT_DEATH(a.remove_many(2), many);
  EXPECT_DEATH(a.remove_many(-1), many);
  EXPECT_DEATH(array<int>(-1), fatal_text::assertion_only(
                                   "include/base/template/array", "val >= 0"));
}

// ---- table ----

TEST(Table, SizeZeroKeepsOneSlotNewestFirst) {
  // With a single slot all keys share one list, and a new key goes to its front. Nothing here
  // offers a resize, so four entries leave the slot count at 1.
  map<string, string>* t = new map<string, string>;
  EXPECT_EQ(t->slot_count(), 1);
  for (const char* k : {"Host", "Accept", "Cookie", "Referer"})
    t->add(string(k), string(k) + string("!"));
  EXPECT_EQ(t->slot_count(), 1);
  EXPECT_EQ(walk(t->keys()), "Referer,Cookie,Accept,Host");
  EXPECT_EQ(text((*t)[string("Accept")]), "Accept!");
}

TEST(Table, SizeRoundsUpToAPowerOfTwo) {
  // Even a requested size of zero gives one slot, so there is a place to put the first key.
  EXPECT_EQ(int_table(0).slot_count(), 1);
  EXPECT_EQ(int_table(1).slot_count(), 1);
  EXPECT_EQ(int_table(10).slot_count(), 16);
  EXPECT_EQ(int_table(16).slot_count(), 16);
  EXPECT_EQ(int_table(17).slot_count(), 32);
}

TEST(Table, StoreAddRemoveAndCounts) {
  map<string, int> t(0);
  // The result tells whether the key was already there: false means a new pair was added, true
  // that a value was replaced.
  EXPECT_FALSE(t.store(string("a"), 1));
  EXPECT_EQ(t.count(), 1);
  EXPECT_TRUE(t.store(string("a"), 2));  // replaces, same count
  EXPECT_EQ(t.count(), 1);
  t.add(string("b"), 3);
  EXPECT_EQ(t.count(), 2);
  int v = -1;
  EXPECT_TRUE(t.find(string("a"), v));
  EXPECT_EQ(v, 2);
  v = -1;
  EXPECT_FALSE(t.find(string("zz"), v));
  EXPECT_EQ(v, -1);  // untouched when absent
  EXPECT_TRUE(t.contains(string("b")));
  EXPECT_FALSE(t.contains(string("c")));
  // Keys compare by characters, not by representation.
  EXPECT_TRUE(t.contains(string("xb").substring(1, 1)));
  EXPECT_EQ(t[string() + string("b")], 3);

  EXPECT_FALSE(t.remove(string("c"), v));
  EXPECT_EQ(t.count(), 2);
  // A failed remove leaves the output argument alone; a successful one stores the removed value in
  // it.
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(t.remove(string("a"), v));
  EXPECT_EQ(v, 2);
  EXPECT_EQ(t.count(), 1);
  EXPECT_FALSE(t.contains(string("a")));
  EXPECT_FALSE(t.remove(string("a"), v));
  EXPECT_EQ(t.count(), 1);
}

TEST(Table, DirectoryVisitOrderAndResizing) {
  directory_table d;
  EXPECT_EQ(d.table->slot_count(), 16);
  int value = 0;
  for (const char* k : {"A", "B", "C", "D", "E"}) d.add(k, value++);
  EXPECT_EQ(d.table->slot_count(), 1);
  // Additions alone would give E,D,C,B,A in one slot. A stands before B because the order depends
  // on the resizes as well as on the additions.
  EXPECT_EQ(walk(d.table->keys()), "E,D,C,A,B");
  d.add("F", value++);
  EXPECT_EQ(d.table->slot_count(), 2);
  // The walk goes slot by slot. Putting F in front of the former order gives F,E,D,C,A,B; each new
  // slot holds its share of that in reverse, A,C,D,F and then B,E.
  EXPECT_EQ(walk(d.table->keys()), "A,C,D,F,B,E");
  EXPECT_EQ(d.table->count(), 6);
  for (const char* k : {"A", "B", "C", "D", "E", "F"}) {
    int v = -1;
    ASSERT_TRUE(d.table->find(string(k), v)) << k;
    EXPECT_EQ(v, k[0] - 'A');
  }
}

TEST(Table, DirectorySlotCountsAsItGrows) {
  directory_table d;
  std::map<int, int> slots_at;  // entries -> slot count, at each change
  int last = d.table->slot_count();
  for (int i = 1; i <= 60; i++) {
    d.add(("key" + std::to_string(i)).c_str(), i);
    // Only changes are recorded, each under the number of entries that caused it.
    if (d.table->slot_count() != last) {
      last = d.table->slot_count();
      slots_at[i] = last;
    }
  }
  // The counts fit a third of the entries, rounded down and then up to a power of two: 9 / 3 = 3
  // gives 4 slots, 27 / 3 = 9 gives 16, and 51 / 3 = 17 gives 32.
  EXPECT_EQ(slots_at,
            (std::map<int, int>{
                {1, 1}, {6, 2}, {9, 4}, {15, 8}, {27, 16}, {51, 32}}));
  for (int i = 1; i <= 60; i++)
    EXPECT_EQ((*d.table)[string(("key" + std::to_string(i)).c_str())], i);
}

TEST(Table, PredictKeepsOrShrinksAndRemovalsNeverResize) {
  map<string, int> t(64);
  for (int i = 0; i < 100; i++) t.add(string_of(i), i);
  // A table shrinks only when it has at least 20 times the predicted slots: 20 * 4 = 80 is more
  // than 64, but 20 * 3 = 60 is not.
  t.predict(4);  // 64 >= 4 and 64 < 80: unchanged
  EXPECT_EQ(t.slot_count(), 64);
  t.predict(3);  // 64 >= 60: shrinks to 4
  EXPECT_EQ(t.slot_count(), 4);
  t.predict(100);  // grows to 128
  EXPECT_EQ(t.slot_count(), 128);
  EXPECT_EQ(t.count(), 100);
  for (int i = 0; i < 100; i++) {
    int out = -1;
    ASSERT_TRUE(t.remove(string_of(i), out));
    EXPECT_EQ(out, i);
  }
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.slot_count(), 128);
}

TEST(Table, GeneratorOverEmptyTable) {
  map<string, int> t(8);
  generator<string>* g = t.keys();
  string key("unchanged");
  // Asking again after the end must give false again, not start a new walk, and the caller's key
  // stays as it was.
  EXPECT_FALSE(g->get(key));
  EXPECT_FALSE(g->get(key));
  EXPECT_EQ(text(key), "unchanged");
}

TEST(Table, RemovingThroughTheGeneratorMidWalk) {
  // One slot puts all 60 keys in a single list, where removals hit neighbouring nodes; more slots
  // make the walk cross from list to list.
  for (int slots : {1, 4, 16}) {
    map<string, int>* t = new map<string, int>(slots);
    const int n = 60;
    for (int i = 0; i < n; i++) t->add(string("k") + string_of(i), i);
    std::map<std::string, int> visits;
    mapping_generator<string, int>* g = t->mappings();
    string key;
    int removed = 0;
    while (g->get(key)) {
      // The value belongs to the pair that get() has just yielded, so it is read before remove()
      // takes that pair away.
      int v = g->value();
      EXPECT_EQ(text(key), "k" + std::to_string(v));
      visits[text(key)]++;
      // The multiples of 3 from 0 to 57 are 20 values, which leaves 40 pairs.
      if (v % 3 == 0) {
        g->remove();
        removed++;
        EXPECT_EQ(t->count(), n - removed);
      }
    }
    EXPECT_EQ(static_cast<int>(visits.size()), n) << slots;
    // One visit per key shows that a removal neither skips the next pair nor makes the walk repeat
    // one.
    for (const auto& kv : visits) EXPECT_EQ(kv.second, 1) << kv.first;
    EXPECT_EQ(t->count(), n - 20);
    for (int i = 0; i < n; i++)
      EXPECT_EQ(t->contains(string("k") + string_of(i)), i % 3 != 0) << i;
    std::string rest = walk(t->keys());
    // The 40 remaining keys are joined by 39 commas.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), ',') + 1, n - 20);
  }
}

TEST(Table, RemovingEveryKeyThroughTheGenerator) {
  map<string, int> t(2);
  for (int i = 0; i < 10; i++) t.add(string_of(i), i);
  mapping_generator<string, int>* g = t.mappings();
  string key;
  int seen = 0;
  // Ten keys in two slots: lists become empty while the generator is still walking them, and it
  // must still reach all ten.
  while (g->get(key)) {
    g->remove();
    seen++;
  }
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(t.count(), 0);
  EXPECT_FALSE(t.keys()->get(key));
}

TEST(TableDeathTest, AssertionTexts) {
  map<string, int> t(0);
  t.add(string("a"), 1);
  // add() insists on a new key, unlike store(), which replaces. The failing call runs in a child
  // process, so the table here keeps its single pair.
  EXPECT_DEATH(t.add(string("a"), 2),
               fatal_text::assertion_only("include/base/template/bhash",
                                          "false == find(key, dummy)"));
  mapping_generator<string, int>* g = t.mappings();
  string key;
  // Walking to the end leaves the generator without a current pair, so value() and remove() must
  // both stop the process.
  while (g->get(key)) {
  }
  const std::string ended = fatal_text::assertion_only(
      "include/base/template/bhash", "subgenerator != 0");
  EXPECT_DEATH(g->value(), ended);
  EXPECT_DEATH(g->remove(), ended);

  // The list makes its own duplicate check, with its own file and condition in the message, when
  // it is used without a table.
  buckets<string, int> b;
  b.add(string("x"), 1);
  EXPECT_DEATH(b.add(string("x"), 2),
               fatal_text::assertion_only("include/base/template/buckets",
                                          "false == find(k, v2)"));
}

TEST(Buckets, ListOperationsAndGenerator) {
  buckets<string, int> b;
  for (int i = 0; i < 5; i++) b.add(string_of(i), i);
  EXPECT_TRUE(b.store(string("2"), 20));
  // False means that "5" was new, and it is now the newest entry. Replacing the value of "2" above
  // did not move that node.
  EXPECT_FALSE(b.store(string("5"), 5));
  EXPECT_EQ(b.fetch(string("2")), 20);
  int v = -1;
  EXPECT_TRUE(b.remove(string("0"), v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(b.remove(string("0"), v));
  // Newest first; a removal lets the walk go on with the following node.
  buckets_generator<string, int>* g = b.mappings();
  string key;
  std::string order;
  while (g->get(key)) {
    order += text(key);
    // "3" lies inside the list and "1" is its last node by now, so one removal must go on to "2"
    // and the other must end the walk.
    if (text(key) == "3" || text(key) == "1") g->remove();
  }
  EXPECT_EQ(order, "54321");
  g = b.mappings();
  order.clear();
  while (g->get(key))
    order += text(key) + "=" + std::to_string(g->value()) + ";";
  // A fresh walk shows that both removals lasted and that "2" carries its replaced value, 20.
  EXPECT_EQ(order, "5=5;4=4;2=20;");
}

}  // namespace
