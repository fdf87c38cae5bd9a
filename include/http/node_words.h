// A node's request words: the first path component of a request, decoded,
// looked up in the node's table of words. Each node keeps its own text for a
// component that does not decode and its own answer for a word it does not
// list.
#ifndef ANTICHESS_NODE_WORDS_H
#define ANTICHESS_NODE_WORDS_H

#include <cstddef>

#include "http_response.h"
#include "str.h"
#include "template/bhash"
#include "url_ops.h"

// One word of a node and the function that answers it. The function gets
// the node and the node's whole uri (query included) and answers a newly
// made response, never null.
template <class Node>
struct node_word {
  const char* word;
  http_response* (*answer)(Node& node, string uri,
                           map<string, string>* headers);
};

// Percent-decodes the first path component of uri into word; false (word
// untouched) when it does not decode.
inline bool first_word(string uri, string& word) {
  return unescape_uri(first_component(uri), word);
}

// The answer of the first entry of words that is `word`, or null when none
// is: the node then answers the word itself.
template <class Node, std::size_t N>
http_response* answer_word(Node& node, const node_word<Node> (&words)[N],
                           const string& word, string uri,
                           map<string, string>* headers) {
  for (const node_word<Node>& w : words)
    if (word == string(w.word)) return w.answer(node, uri, headers);
  return nullptr;
}

// Both steps: a first component that does not decode is refused with 400
// and the node's text `undecodable`; a listed word is answered by its
// entry. Answers null, with word set, when the word is not listed.
template <class Node, std::size_t N>
http_response* dispatch_word(Node& node, const node_word<Node> (&words)[N],
                             const char* undecodable, string uri,
                             map<string, string>* headers, string& word) {
  if (!first_word(uri, word)) return new error_response(400, undecodable);
  return answer_word(node, words, word, uri, headers);
}

// The same for a node whose answer to an unlisted word does not need it.
template <class Node, std::size_t N>
http_response* dispatch_word(Node& node, const node_word<Node> (&words)[N],
                             const char* undecodable, string uri,
                             map<string, string>* headers) {
  string word;
  return dispatch_word(node, words, undecodable, uri, headers, word);
}

#endif
