// The compressed prefix tree of texts: edges labelled with byte runs kept in
// one buffer; a new text splits at most one edge and adds at most one leaf.
#include "text_tree/text_tree.hpp"

#include <algorithm>
#include <stdexcept>

namespace vntcore {

// Node 0 is the root and stands for the empty text. It is never anyone's child, so the upward
// loops can stop at it.
TextTree::TextTree() { nodes_.push_back(Entry{}); }

// Only appends the entry; the caller must link it in children_. The push may reallocate nodes_, so
// references to entries do not survive this call.
TextTree::Node TextTree::add(Node parent, std::uint64_t label_begin, std::uint32_t label_size) {
  if (nodes_.size() >= 0xFFFF'FFFFu) throw std::length_error("text tree full");
  Entry e;
  e.parent = parent;
  e.label_begin = label_begin;
  e.label_size = label_size;
  e.length = nodes_[parent].length + label_size;
  nodes_.push_back(e);
  return static_cast<Node>(nodes_.size() - 1);
}

// The matched count leaves out bytes matched inside an unfinished edge. With one edge "abcd" under
// the root, "abx" gives node 0, matched 0 and into_edge 2. A piece that merely ends at "ab" gives
// the same result, so callers compare matched + into_edge with the piece's size to tell the two
// apart.
TextTree::Walk TextTree::walk(Node from, std::string_view piece) const {
  Node at = from;
  std::size_t i = 0;
  while (i < piece.size()) {
    const auto child = children_.find(key(at, piece[i]));
    if (child == children_.end()) return {at, i, 0, 0};
    const std::string_view l = label(nodes_[child->second]);
    const std::size_t n = std::min(l.size(), piece.size() - i);
    std::size_t k = 1;  // the first byte matched through the key
    while (k < n && l[k] == piece[i + k]) ++k;
    if (k < l.size()) return {at, i, child->second, k};
    at = child->second;
    i += k;
  }
  return {at, i, 0, 0};
}

// Example: with "abcd" as node 1, extending the root by "abxy" makes node 2 for "ab", cuts node
// 1's label to "cd", and adds node 3 for "xy".
TextTree::Node TextTree::extend(Node from, std::string_view piece) {
  const Walk w = walk(from, piece);
  Node at = w.node;
  std::size_t i = w.matched;
  if (w.into_edge != 0) {
    // Split the edge into w.edge_to after the bytes matched.
    Entry& lower = nodes_[w.edge_to];
    const char first = bytes_[lower.label_begin];
    const Node middle = add(at, lower.label_begin, static_cast<std::uint32_t>(w.into_edge));
    Entry& moved = nodes_[w.edge_to];  // add may have moved the entries
    // The lower node keeps its id, length and marks, so nodes already handed out still name the
    // same text. No bytes move either: both halves point into the old label's range.
    moved.parent = middle;
    moved.label_begin += w.into_edge;
    moved.label_size -= static_cast<std::uint32_t>(w.into_edge);
    // Replaces the link that led to the lower node; the next line hangs that node under the middle
    // one by its new first byte.
    children_[key(at, first)] = middle;
    children_[key(middle, bytes_[moved.label_begin])] = w.edge_to;
    at = middle;
    i += w.into_edge;
  }
  // The piece ended at an existing node or exactly at the split point, so no leaf is needed.
  if (i == piece.size()) return at;
  const std::string_view rest = piece.substr(i);
  if (rest.size() > 0xFFFF'FFFFu) throw std::length_error("text tree piece too long");
  const std::uint64_t begin = bytes_.size();
  bytes_.append(rest);
  const Node leaf = add(at, begin, static_cast<std::uint32_t>(rest.size()));
  // The walk stopped because no child starts with this byte, or the split left a child with a
  // different one, so the key is new.
  children_.emplace(key(at, rest.front()), leaf);
  return leaf;
}

std::optional<TextTree::Node> TextTree::find(Node from, std::string_view piece) const {
  const Walk w = walk(from, piece);
  // A piece that ends inside an edge spells a text without a node, so it counts as not found.
  if (w.matched != piece.size() || w.into_edge != 0) return std::nullopt;
  return w.node;
}

std::optional<TextTree::Node> TextTree::find(Node from, std::string_view piece,
                                             std::string_view more) const {
  // Piece may end inside an edge: then more goes on along that edge first.
  const Walk w = walk(from, piece);
  if (w.into_edge == 0) {
    if (w.matched != piece.size()) return std::nullopt;
    return find(w.node, more);
  }
  if (w.matched + w.into_edge != piece.size()) return std::nullopt;
  const std::string_view l = label(nodes_[w.edge_to]).substr(w.into_edge);
  // If more is shorter than the rest of the edge, the comparison fails too, as the text would end
  // inside the edge. With only "abcd" stored, "ab" then "cd" compares "cd" and reaches its node.
  if (more.substr(0, l.size()) != l) return std::nullopt;
  return find(w.edge_to, more.substr(l.size()));
}

void TextTree::append_text(Node n, std::string& out) const {
  const std::size_t start = out.size();
  out.resize(start + nodes_[n].length);
  std::size_t end = out.size();
  // Parents lead from the end of the text to its start, so labels are copied in from the back.
  // Their sizes add up to the node's length, which fills the reserved space exactly.
  for (Node at = n; at != kEmpty; at = nodes_[at].parent) {
    const std::string_view l = label(nodes_[at]);
    end -= l.size();
    std::copy(l.begin(), l.end(), out.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

std::string TextTree::text(Node n) const {
  std::string out;
  append_text(n, out);
  return out;
}

bool TextTree::ends_with(Node n, std::string_view suffix) const {
  // This also bounds the loop below: a longer suffix would reach the root, whose label is empty,
  // and left would never get to 0.
  if (nodes_[n].length < suffix.size()) return false;
  std::size_t left = suffix.size();
  for (Node at = n; left != 0; at = nodes_[at].parent) {
    const std::string_view l = label(nodes_[at]);
    // For labels "abcd" and "xy" and the suffix "dxy", the first round compares "xy" and the
    // second only the "d" at the end of "abcd".
    const std::size_t take = std::min(left, l.size());
    if (l.substr(l.size() - take) != suffix.substr(left - take, take)) return false;
    left -= take;
  }
  return true;
}

}  // namespace vntcore
