// A node's request words: the first path component of a request, decoded,
// looked up in the node's table of words. Each word says which methods it
// answers; each node keeps its own text for a component that does not
// decode, its own answer for a word it does not list, and its own answer
// for a listed word asked with a method the word does not take.
#ifndef ANTICHESS_NODE_WORDS_H
#define ANTICHESS_NODE_WORDS_H

#include <cstddef>

#include "http_response.h"
#include "request.h"
#include "str.h"
#include "template/bhash"
#include "url_ops.h"

// The methods a word answers.
enum class word_methods { any, get_only, post_only };

// True when a request of method m may ask a word that takes `allowed`.
inline bool method_fits(word_methods allowed, request::verb m) {
  switch (allowed) {
    case word_methods::get_only:
      return m == request::get || m == request::head;
    case word_methods::post_only:
      return m == request::post;
    default:
      return true;
  }
}

// One word of a node, the function that answers it and the methods it
// takes (every method unless the entry says otherwise). The function gets
// the node, the node's whole uri (query included) and the request, and
// answers a newly made response, never null.
template <class Node>
struct node_word {
  const char* word;
  http_response* (*answer)(Node& node, string uri, request* req);
  word_methods methods = word_methods::any;
};

// A node's answer to one of its words asked with a method the word does not
// take.
template <class Node>
using wrong_method_answer = http_response* (*)(Node& node,
                                               const node_word<Node>& entry);

// The plain refusal of a word asked with the wrong method.
template <class Node>
http_response* refuse_method(Node&, const node_word<Node>&) {
  return new error_response(status_method_not_allowed,
                            "This request is not made with that method.");
}

// Percent-decodes the first path component of uri into word; false (word
// untouched) when it does not decode.
inline bool first_word(string uri, string& word) {
  return unescape_uri(first_component(uri), word);
}

// The answer of the first entry of words that is `word` (or the node's
// wrong-method answer when that entry does not take the request's method),
// or null when none is: the node then answers the word itself.
template <class Node, std::size_t N>
http_response* answer_word(Node& node, const node_word<Node> (&words)[N],
                           const string& word, string uri, request* req,
                           wrong_method_answer<Node> wrong_method =
                               refuse_method<Node>) {
  for (const node_word<Node>& w : words) {
    if (!text_is(word, w.word)) continue;
    if (!method_fits(w.methods, req->method())) return wrong_method(node, w);
    return w.answer(node, uri, req);
  }
  return nullptr;
}

// Both steps: a first component that does not decode is refused with 400
// and the node's text `undecodable`; a listed word is answered by its
// entry. Answers null, with word set, when the word is not listed.
template <class Node, std::size_t N>
http_response* dispatch_word(Node& node, const node_word<Node> (&words)[N],
                             const char* undecodable, string uri,
                             request* req, string& word) {
  if (!first_word(uri, word)) return new error_response(400, undecodable);
  return answer_word(node, words, word, uri, req);
}

// The same for a node whose answer to an unlisted word does not need it.
template <class Node, std::size_t N>
http_response* dispatch_word(Node& node, const node_word<Node> (&words)[N],
                             const char* undecodable, string uri,
                             request* req) {
  string word;
  return dispatch_word(node, words, undecodable, uri, req, word);
}

#endif
