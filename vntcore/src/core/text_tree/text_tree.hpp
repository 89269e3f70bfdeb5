// A set of texts that grow from one another (path templates, paths), each
// text one node, held as a compressed prefix tree: a text made by extending
// another shares that text's bytes instead of copying them, so a deep family
// of long texts takes memory in proportion to the pieces added, not to the
// lengths of all the texts.
//
// Promises:
//   - one node per text: extending any node by any pieces that spell the same
//     text gives the same node, however the text was cut into pieces;
//   - extend costs O(piece length); find the same, creating nothing; text
//     costs the length it gives, ends_with the length of the suffix;
//   - memory: the bytes of the pieces that created nodes, and a few dozen
//     bytes per node; a call creates at most two nodes.
// Nodes stay valid for the tree's life. Not thread-safe: one owner.
//
// WalkPath, beside it: the concrete path of the value a walk is at, one text
// extended going down and cut back coming up, and the paths reported from
// it, counted against a bound of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vntcore {

class TextTree {
 public:
  using Node = std::uint32_t;
  static constexpr Node kEmpty = 0;  // the empty text

  TextTree();

  // The node of text(from) + piece, created when new.
  Node extend(Node from, std::string_view piece);
  Node extend(Node from, std::string_view piece, std::string_view more) {
    return extend(extend(from, piece), more);
  }

  // The node of text(from) + piece when the tree has one: a text extend gave,
  // or a branch point between such texts (whose marks are 0).
  std::optional<Node> find(Node from, std::string_view piece) const;

  // The node of text(from) + piece + more, looked up the same way.
  std::optional<Node> find(Node from, std::string_view piece, std::string_view more) const;

  std::uint64_t length(Node n) const { return nodes_[n].length; }
  std::string text(Node n) const;
  // Appends text(n) to out.
  void append_text(Node n, std::string& out) const;
  bool ends_with(Node n, std::string_view suffix) const;

  // Marks the caller keeps on a node (0 for a new one).
  std::uint32_t& marks(Node n) { return nodes_[n].marks; }
  std::uint32_t marks(Node n) const { return nodes_[n].marks; }

  std::size_t node_count() const noexcept { return nodes_.size(); }

 private:
  struct Entry {
    Node parent = 0;
    std::uint32_t label_size = 0;   // bytes of the edge from the parent
    std::uint64_t label_begin = 0;  // in bytes_
    std::uint64_t length = 0;       // bytes of the whole text
    std::uint32_t marks = 0;
  };

  static std::uint64_t key(Node n, char first) noexcept {
    return (static_cast<std::uint64_t>(n) << 8) | static_cast<unsigned char>(first);
  }
  std::string_view label(const Entry& e) const noexcept {
    return std::string_view(bytes_).substr(e.label_begin, e.label_size);
  }
  Node add(Node parent, std::uint64_t label_begin, std::uint32_t label_size);
  // Walks piece down from `from`: the node reached, the bytes matched, and
  // the bytes matched along the edge into the next node (0 when none).
  struct Walk {
    Node node;
    std::size_t matched;
    Node edge_to;
    std::size_t into_edge;
  };
  Walk walk(Node from, std::string_view piece) const;

  std::vector<Entry> nodes_;
  std::unordered_map<std::uint64_t, Node> children_;  // (node, first byte) -> child
  std::string bytes_;
};

class WalkPath {
 public:
  explicit WalkPath(std::uint64_t report_limit) : limit_(report_limit) {}

  // The path extended by the pieces for the life of the step.
  class Step {
   public:
    Step(std::string& text, std::string_view open, std::string_view name,
         std::string_view close)
        : text_(text), size_(text.size()) {
      text_.append(open).append(name).append(close);
    }
    ~Step() { text_.resize(size_); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    std::string& text_;
    std::size_t size_;
  };

  [[nodiscard]] Step step(std::string_view open, std::string_view name,
                          std::string_view close = {}) {
    return Step(text_, open, name, close);
  }

  std::string& text() noexcept { return text_; }

  // Counts bytes against the bound: false once the count is past it.
  [[nodiscard]] bool count(std::uint64_t bytes) noexcept {
    used_ += bytes;
    return used_ <= limit_;
  }

  // Appends the path followed by the pieces to `into`, counted: false (and
  // nothing appended) once the count is past the bound.
  [[nodiscard]] bool report(std::vector<std::string>& into, std::string_view open = {},
                            std::string_view name = {}, std::string_view close = {}) {
    const std::size_t size = text_.size() + open.size() + name.size() + close.size();
    if (!count(size)) return false;
    std::string entry;
    entry.reserve(size);
    entry.append(text_).append(open).append(name).append(close);
    into.push_back(std::move(entry));
    return true;
  }

 private:
  std::string text_;
  std::uint64_t used_ = 0;
  std::uint64_t limit_;
};

}  // namespace vntcore
