// Collector stress: long ropes and full tables are built while full
// collections run and garbage is allocated in between. Any node, buffer,
// table slot or array storage the collector could not see would be
// reclaimed, reused by the garbage and show up as wrong characters.
#include <gc.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gc_object.h"
#include "str.h"
#include "template/array"
#include "template/bhash"

namespace {

std::string text(const string& s) {
  std::string out;
  char c;
  for (generator<char>* g = s.chars(); g->get(c);) out += c;
  return out;
}

// Allocates and drops objects of the sizes the strings and tables use,
// filling them so that reuse of a wrongly freed block cannot go unseen.
void make_garbage(int rounds) {
  for (int i = 0; i < rounds; i++) {
    std::size_t n = 1 + (i * 37) % 120;
    std::memset(GC_malloc_atomic(n), 'X', n);
    std::memset(GC_malloc(n), 0x5a, n);
    string junk = string_of(i) + string("-junk-") + string('X');
    junk.get_chars();
    array<string>* a = new array<string>;
    a->append(junk);
    a->append(junk.substring(1, 3));
  }
}

void collect_and_litter() {
  GC_gcollect();
  make_garbage(3000);
  GC_gcollect();
}

// Objects made with new, one or many at a time, and raw blocks all live in
// the collector's heap; an explicit delete hands them back.
TEST(CollectorHeap, EveryAllocationComesFromTheCollector) {
  struct cell : gc_object {
    cell* next = nullptr;
  };
  cell* one = new cell;
  cell* many = new cell[4];
  void* scanned = gc_allocate(24);
  void* atomic = gc_allocate_atomic(0);  // a block even for no bytes
  EXPECT_NE(GC_base(one), nullptr);
  EXPECT_NE(GC_base(many), nullptr);
  EXPECT_NE(GC_base(scanned), nullptr);
  EXPECT_NE(GC_base(atomic), nullptr);
  delete one;
  delete[] many;
}

std::string piece_text(int i) {
  return std::to_string((i * 7919) % 1000) + (i % 3 ? "," : ";");
}

TEST(CollectorStress, LongRopesStayIntact) {
  string rope;
  std::string expected;
  array<string> cuts;  // substrings taken along the way
  std::vector<std::string> cut_texts;
  for (int i = 0; i < 4000; i++) {
    string piece = string_of((i * 7919) % 1000) + string(i % 3 ? "," : ";");
    if (i % 10 == 9) {
      rope = piece + rope;
      expected = piece_text(i) + expected;
    } else {
      rope = rope + piece;
      expected += piece_text(i);
    }
    if (i % 97 == 96) {  // drop the first character through a substring
      rope = rope.substring(1, rope.length() - 1);
      expected.erase(0, 1);
    }
    if (i % 40 == 39) {
      int start = (i * 13) % (rope.length() / 2);
      int len = rope.length() / 3;
      cuts.append(rope.substring(start, len).substring(1, len - 1));
      cut_texts.push_back(expected.substr(start + 1, len - 1));
    }
    if (i % 500 == 0) collect_and_litter();
  }
  collect_and_litter();

  ASSERT_EQ(rope.length(), static_cast<int>(expected.size()));
  EXPECT_EQ(text(rope), expected);
  for (int i = 0; i < rope.length(); i += 7)
    ASSERT_EQ(rope[i], expected[i]) << i;
  std::ostringstream written;
  written << rope;
  EXPECT_EQ(written.str(), expected);
  ASSERT_EQ(cuts.length(), static_cast<int>(cut_texts.size()));
  for (int i = 0; i < cuts.length(); i++)
    EXPECT_EQ(text(cuts[i]), cut_texts[i]) << i;

  // Flatten copies, collect again, and compare both forms.
  string flat_copy = rope;
  char* c_text = flat_copy.get_chars();
  int hash = rope.hash();
  collect_and_litter();
  EXPECT_EQ(std::string(c_text), expected);
  EXPECT_EQ(text(flat_copy), expected);
  EXPECT_EQ(flat_copy.hash(), hash);
  EXPECT_TRUE(flat_copy == rope);
}

std::string key_text(int i) { return "key-" + std::to_string(i) + "/x"; }
std::string value_text(int i, int round) {
  return "value " + std::to_string(i * i) + " round " + std::to_string(round);
}

// Key and value strings made of several nodes each.
string key_of(int i) {
  string k = (string("-key-") + string_of(i))
                 .substring(1, 4 + static_cast<int>(std::to_string(i).size()));
  return k + string("/") + string('x');
}
string value_of(int i, int round) {
  return string("value ") + string_of(static_cast<long>(i) * i) +
         (string(" round ") + string_of(round)).substring(0, 7) +
         string_of(round);
}

void expect_table(map<string, string>* t,
                  const std::map<std::string, std::string>& expected) {
  ASSERT_EQ(t->count(), static_cast<int>(expected.size()));
  for (const auto& kv : expected) {
    string v;
    ASSERT_TRUE(t->find(string(kv.first.c_str()), v)) << kv.first;
    ASSERT_EQ(text(v), kv.second) << kv.first;
  }
  std::map<std::string, int> visits;
  mapping_generator<string, string>* g = t->mappings();
  string key;
  while (g->get(key)) {
    std::string k = text(key);
    visits[k]++;
    auto it = expected.find(k);
    ASSERT_TRUE(it != expected.end()) << k;
    ASSERT_EQ(text(g->value()), it->second) << k;
  }
  EXPECT_EQ(visits.size(), expected.size());
  for (const auto& kv : visits) ASSERT_EQ(kv.second, 1) << kv.first;
}

TEST(CollectorStress, FullTablesStayIntact) {
  const int n = 3000;
  map<string, string>* t = new map<string, string>(10);
  map<string, array<string>*>* lists = new map<string, array<string>*>(0);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < n; i++) {
    t->add(key_of(i), value_of(i, 0));
    t->allowAutoResize();  // resizes rebuild nodes and slot arrays
    expected[key_text(i)] = value_text(i, 0);
    if (i % 300 == 0) collect_and_litter();
  }
  for (int i = 0; i < 50; i++) {
    array<string>* a = new array<string>;
    for (int j = 0; j <= i; j++) a->append(value_of(j, i));
    lists->add(key_of(i), a);
  }
  collect_and_litter();
  expect_table(t, expected);

  // Remove every third pair through a generator, replace the rest.
  mapping_generator<string, string>* g = t->mappings();
  string key;
  int walked = 0;
  while (g->get(key)) {
    if (walked++ % 3 == 0) {
      expected.erase(text(key));
      g->remove();
    }
    if (walked % 500 == 0) collect_and_litter();
  }
  EXPECT_EQ(walked, n);
  collect_and_litter();
  expect_table(t, expected);
  int replaced = 0;
  for (auto& kv : expected) {
    int i = std::stoi(kv.first.substr(4));
    ASSERT_TRUE(t->store(key_of(i), value_of(i, 1)));
    kv.second = value_text(i, 1);
    if (++replaced % 400 == 0) collect_and_litter();
  }
  collect_and_litter();
  expect_table(t, expected);

  for (int i = 0; i < 50; i++) {
    array<string>* a = (*lists)[key_of(i)];
    ASSERT_EQ(a->length(), i + 1);
    for (int j = 0; j <= i; j++) ASSERT_EQ(text((*a)[j]), value_text(j, i));
  }
}

}  // namespace
