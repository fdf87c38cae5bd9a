// Taking request targets apart: path, query, components, percent-decoding
// and query parsing.
#ifndef ANTICHESS_URL_OPS_H
#define ANTICHESS_URL_OPS_H

#include "str.h"
#include "template/bhash"

// The characters of s in one run of memory, read in place: s is a flat
// text or a stretch of one (as the parts of a request target are); null
// when its characters lie in several pieces, and for an empty s.
const char* chars_in_place(const string& s);
// True when s holds exactly the characters of text.
bool text_is(const string& s, const char* text);

string extract_pathname(string uri);
string extract_query(string uri);
string first_component(string path);
string rest_components(string path);
string last_component(string path);
string extension(string name);
bool unescape_uri(string in, string& out);
string escape_uri(string s);
// A new table of the query's pairs, or null when the query is malformed.
map<string, string>* parse_query(string query);
string safeify_filename(string name);

#endif
