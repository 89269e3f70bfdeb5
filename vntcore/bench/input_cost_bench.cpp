// Cost of hostile input for the show merge, the show writer, the design-plan
// applier and graft, and the step-program reader, in time and peak memory at
// 1x and 4x (see cost_probe.hpp). Goal: at most about 4.5x time for 4x
// input, and a peak of at most 16x the input for the show operations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cost_probe.hpp"
#include "fx_steps/fx_steps.hpp"
#include "lan_plan/lan_plan.hpp"
#include "lan_plan/lan_plan_peers.hpp"
#include "show/show.hpp"

namespace {

using namespace vntcore;

std::span<const std::uint8_t> view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Appends the pieces to out.
void append(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view p : pieces) out.append(p);
}

std::string_view comma(std::size_t i) { return i ? "," : ""; }

// A field-name key of `length` bytes, distinct per level.
std::string level_key(std::size_t level, std::size_t length) {
  std::string k = "k";
  k += std::to_string(level);
  k += 'x';
  k.resize(length, 'a');
  return k;
}

// {"key0":{"key1":{... {leaf} ...}}}, `depth` records deep; `head` opens the
// root's members.
std::string nested_records(std::size_t depth, std::size_t key_length, const std::string& head,
                           const std::string& leaf) {
  std::string s = "{";
  s += head;
  for (std::size_t d = 0; d < depth; ++d) {
    s += '"';
    s += level_key(d, key_length);
    s += "\":{";
  }
  s += leaf;
  for (std::size_t d = 0; d <= depth; ++d) s += '}';
  return s;
}

// The texts of one case and the operation that takes them.
struct Input {
  std::string first;
  std::string second;
  void (*op)(const Input&) = nullptr;
  std::size_t bytes() const { return first.size() + second.size(); }
  void run() const { op(*this); }
};

// ---------------------------------------------------------------------------
// Show merge

// first: the incoming document, second: the local copy.
void merge_op(const Input& in) {
  const auto r = show::show_merge_incoming(
      view(in.first), show::Bytes(in.second.begin(), in.second.end()), std::nullopt, {}, {});
  if (r.merged.empty()) std::abort();
}

// A current writer's deep document; the local copy holds one restorable
// field at the bottom.
Input merge_deep(std::size_t depth, std::size_t key_length) {
  const std::string head = "\"corvalisWriterSchema\":3,";
  return {nested_records(depth, key_length, head, "\"z\":1"),
          nested_records(depth, key_length, head, "\"z\":1,\"opticalRole\":\"front\""), merge_op};
}

// The same from an older writer, which learns every record key.
Input merge_older(std::size_t depth, std::size_t key_length) {
  return {nested_records(depth, key_length, "", "\"z\":1"),
          nested_records(depth, key_length, "", "\"z\":1,\"notes\":\"x\""), merge_op};
}

// Root objects of `count` members on both sides.
Input merge_members(std::size_t count) {
  std::string inc = "{\"corvalisWriterSchema\":3", loc = inc;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string m = ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
    inc += m;
    loc += m;
  }
  inc += "}";
  loc += ",\"opticalRole\":\"front\"}";
  return {inc, loc, merge_op};
}

// ---------------------------------------------------------------------------
// Show writer

// first: the document, second: the preserved value.
void write_op(const Input& in) {
  if (!show::show_write_document(view(in.first), view(in.second), false)) std::abort();
}

// `count` kept link groups and `count` set-aside ones between them.
Input write_links(std::size_t count) {
  Input w{{}, {}, write_op};
  w.first = "{\"fixtureLinkGroups\":[";
  w.second = "{\"lossy\":{\"fixtureLinkGroups\":[";
  char buf[160];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":\"%08zx-0000-4000-8000-000000000000\",\"sourceIDs\":[\"f%zu\"]}",
                  i ? "," : "", i, i);
    w.first += buf;
    std::snprintf(buf, sizeof buf, "%s[%zu,{\"id\":\"{%zu\",\"sourceIDs\":[\"g%zu\"]}]",
                  i ? "," : "", 2 * i + 1, i, i);
    w.second += buf;
  }
  w.first += "]}";
  w.second += "]}}";
  return w;
}

// ---------------------------------------------------------------------------
// Design plans

// first: the changes, second: the plan.
void apply_op(const Input& in) { (void)lan_plan::lan_plan_apply(view(in.first), view(in.second)); }

// `count` changes each putting a value 400 arrays deep under "a".
Input apply_deep(std::size_t count) {
  Input a{{}, {}, apply_op};
  a.second = "{\"a\":{}}";
  const std::string deep = std::string(400, '[') + std::string(400, ']');
  a.first = "[";
  for (std::size_t i = 0; i < count; ++i)
    append(a.first,
           {comma(i), "{\"path\":[\"a\",\"k", std::to_string(i), "\"],\"value\":", deep, "}"});
  a.first += "]";
  return a;
}

// One sequence of `count` shots, and an edit inside each shot.
Input apply_shots(std::size_t count) {
  Input a{{}, {}, apply_op};
  a.second = "{\"sequences\":[{\"id\":\"q0\",\"shots\":[";
  a.first = "[";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = std::to_string(i).insert(0, 1, 's');
    append(a.second, {comma(i), "{\"id\":\"", id, "\",\"v\":0}"});
    append(a.first, {comma(i), "{\"path\":[\"sequences\",\"@q0\",\"shots\",\"@", id,
                     "\",\"v\"],\"value\":", std::to_string(i), "}"});
  }
  a.second += "]}]}";
  a.first += "]";
  return a;
}

// first: the changes, second: the baseline.
void graft_op(const Input& in) {
  if (!lan_plan::lan_plan_graft(view(in.first), view(in.second), {})) std::abort();
}

// One change whose value nests `depth` records; the baseline holds one more
// member at the bottom.
Input graft_deep(std::size_t depth, std::size_t key_length) {
  Input g{{}, {}, graft_op};
  g.first =
      "[{\"path\":[\"p\"],\"value\":" + nested_records(depth, key_length, "", "\"z\":1") + "}]";
  g.second = "{\"p\":" + nested_records(depth, key_length, "", "\"z\":1,\"w\":2") + "}";
  return g;
}

// `count` item changes onto a list of `count` items.
Input graft_items(std::size_t count) {
  Input g{{}, {}, graft_op};
  g.first = "[";
  g.second = "{\"items\":[";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = std::to_string(i).insert(0, 1, 'i');
    append(g.first, {comma(i), "{\"path\":[\"items\",\"@", id, "\"],\"value\":{\"id\":\"", id,
                     "\",\"x\":1}}"});
    append(g.second, {comma(i), "{\"id\":\"", id, "\",\"x\":0,\"y\":2}"});
  }
  g.first += "]";
  g.second += "]}";
  return g;
}

// ---------------------------------------------------------------------------
// Step programs

// first: the program.
void steps_op(const Input& in) {
  if (!fx_steps::fx_steps_compile_program(view(in.first))) std::abort();
}

// One step giving values to `count` parameters.
Input steps_values(std::size_t count) {
  Input s{{}, {}, steps_op};
  s.first = "{\"ids\":[\"s0\"],\"capabilities\":{},\"recipe\":{\"steps\":[{\"values\":[";
  for (std::size_t i = 0; i < count; ++i)
    append(s.first, {comma(i), "{\"parameterID\":\"p", std::to_string(i),
                     "\",\"mode\":{\"absolute\":{\"_0\":0.5}}}"});
  s.first +=
      "],\"time\":1,\"dwell\":1}],\"distribution\":{\"direction\":{\"forward\":{}},"
      "\"randomization\":{}},\"timing\":{\"cycleSeconds\":4}}}";
  return s;
}

// A case of `make(scale)`'s input.
template <class Make>
void register_case(const char* name, const char* about, Make make) {
  vntbench::register_cost_case(
      name,
      [make](int scale) {
        auto in = std::make_shared<const Input>(make(scale));
        return vntbench::CostInput{[in] { in->run(); }, static_cast<double>(in->bytes())};
      },
      about);
}

}  // namespace

int main(int argc, char** argv) {
  register_case("merge/deep",
                "show merge, current writer, 250/500 records deep, 2000/4000-byte keys",
                [](int s) { return s == 1 ? merge_deep(250, 2000) : merge_deep(500, 4000); });
  register_case("merge/older",
                "show merge, older writer, 250/500 records deep, 2000/4000-byte keys",
                [](int s) { return s == 1 ? merge_older(250, 2000) : merge_older(500, 4000); });
  register_case("merge/members", "show merge, 40,000/160,000 root members on both sides",
                [](int s) { return merge_members(40000 * static_cast<std::size_t>(s)); });
  register_case("write/links", "show write, 50,000/200,000 set-aside link groups",
                [](int s) { return write_links(50000 * static_cast<std::size_t>(s)); });
  register_case("apply/deep", "plan apply, 1,000/4,000 changes of values 400 deep",
                [](int s) { return apply_deep(1000 * static_cast<std::size_t>(s)); });
  register_case("apply/shots", "plan apply, 5,000/20,000 in-shot edits",
                [](int s) { return apply_shots(5000 * static_cast<std::size_t>(s)); });
  register_case("graft/deep", "plan graft, 250/500 records deep, 2000/4000-byte keys",
                [](int s) { return s == 1 ? graft_deep(250, 2000) : graft_deep(500, 4000); });
  register_case("graft/items", "plan graft, 5,000/20,000 item changes onto as many items",
                [](int s) { return graft_items(5000 * static_cast<std::size_t>(s)); });
  register_case("steps/values", "step program, 40,000/160,000 values in one step",
                [](int s) { return steps_values(40000 * static_cast<std::size_t>(s)); });
  return vntbench::run_cost_cases(argc, argv, 16, 0);
}
