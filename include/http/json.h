// JSON text: writing string literals and reading the small flat objects
// that requests carry.
#ifndef ANTICHESS_JSON_H
#define ANTICHESS_JSON_H

#include <string>

#include "str.h"
#include "template/bhash"

// s as a JSON string literal, quotes included. Bytes below 0x20, the quote
// and the backslash are escaped, and so are < > & (so that the text can
// stand inside a page's script); other bytes pass as they are.
std::string json_quote(const string& s);
std::string json_quote(const std::string& s);

// A new table of the members of a JSON object whose values are strings,
// numbers, true, false or null: a string's value decoded, every other
// value as its text. Null when text is not such an object (nested values,
// bad escapes, a name given twice, trailing text), or when it is deeper
// or longer than a request body may be.
map<string, string>* parse_json_object(const string& text);

#endif
