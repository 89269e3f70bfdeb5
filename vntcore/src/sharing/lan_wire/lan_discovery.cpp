// Announcements, hub choice, device keys and direct addresses.
#include "lan_wire/lan_discovery.hpp"

#include <algorithm>
#include <charconv>

#include "unicode/unicode.hpp"
#include "unicode/utf8.hpp"

namespace vntcore::lan_wire {
namespace {

// Turns TXT records and address lists into checked values, and picks one peer out of a set of
// announcements. lan_announcement_parse looks up each key through txt_get and gives up at the
// first one that does not fit; lan_choose_hub ranks announcements of the kind it returns.
// lan_direct_address_format writes text that lan_direct_addresses_parse reads back, one piece at a
// time, through read_address_piece. Ports read from text on both paths go through
// lan_read_u16_decimal, and no function keeps state between calls.
constexpr std::size_t kMaxDirectAddresses = 4;

// The value of the last pair with that key.
const std::string* txt_get(const LanTxtRecord& txt, std::string_view key) {
  const std::string* found = nullptr;
  for (const auto& [k, v] : txt)
    if (k == key) found = &v;
  return found;
}

// A signed decimal that is exactly the canonical text of 2 or 3.
bool protocol_version_text(std::string_view text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no white space and takes no plus sign, so " 3" and "+2" fail here, while a
  // tail as in "2x" leaves ptr short of end.
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc{} || ptr != end || text.empty()) return false;
  if (v != 2 && v != 3) return false;
  return text.size() == 1;  // "2" or "3": no sign, no leading zero
}

bool trimmed_white_space(char32_t cp) {
  return cp != U'\n' && cp != U'\r' && unicode::unicode_is_white_space(cp);
}

// The piece without the trimmable white space at both ends.
std::string_view trim(std::string_view s) {
  // begin at s.size() marks that nothing has been kept yet; a piece of nothing but white space
  // leaves it there and gives an empty view.
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = unicode::utf8_decode(s, i);
    if (!trimmed_white_space(d.cp)) {
      if (begin == s.size()) begin = i;
      end = i + d.len;
    }
    i += d.len;
  }
  if (begin == s.size()) return {};
  return s.substr(begin, end - begin);
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // from must not be empty, or i would stop advancing.
    if (s.substr(i, from.size()) == from) {
      out.append(to);
      i += from.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

std::optional<LanAddress> read_address_piece(std::string_view piece) {
  const std::string_view t = trim(piece);
  // Splitting at the last colon lets an unbracketed "fe80::1:7000" read as host "fe80::1" and port
  // 7000.
  const std::size_t colon = t.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host_text = t.substr(0, colon);
  const auto port = lan_read_u16_decimal(t.substr(colon + 1));
  if (!port || *port == 0) return std::nullopt;
  std::string host;
  // Brackets come off only as a pair: "[:7000" keeps "[" as its host, while "[]:7000" ends with an
  // empty host and is refused.
  if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']')
    host = replace_all(host_text.substr(1, host_text.size() - 2), "%25", "%");
  else
    host = std::string(host_text);
  if (host.empty()) return std::nullopt;
  return LanAddress{std::move(host), *port};
}

}  // namespace

std::optional<LanPeerRole> lan_peer_role_from_text(std::string_view text) noexcept {
  if (text == "host") return LanPeerRole::Host;
  if (text == "relay") return LanPeerRole::Relay;
  if (text == "guest") return LanPeerRole::Guest;
  return std::nullopt;
}

std::string_view lan_peer_role_text(LanPeerRole role) noexcept {
  switch (role) {
    case LanPeerRole::Host: return "host";
    case LanPeerRole::Relay: return "relay";
    case LanPeerRole::Guest: return "guest";
  }
  return "guest";
}

std::optional<std::uint16_t> lan_read_u16_decimal(std::string_view text) noexcept {
  // One sign at most is dropped, so a lone "+" becomes empty and "++1" fails at the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit means v is at most 65535 before the next step, so it can reach
    // 655359 at most and never wraps, however long the text is.
    if (v > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

std::string lan_device_key(std::string_view peer_name) {
  const std::size_t hash = peer_name.rfind('#');
  if (hash != std::string_view::npos && hash > 0) return std::string(peer_name.substr(0, hash));
  return std::string(peer_name);
}

std::optional<LanAnnouncement> lan_announcement_parse(const LanTxtRecord& txt,
                                                      std::string_view show_id,
                                                      std::string_view local_device_key) {
  if (txt.empty()) return std::nullopt;
  const std::string* v = txt_get(txt, "v");
  if (v == nullptr || !protocol_version_text(*v)) return std::nullopt;
  const std::string* show = txt_get(txt, "show");
  if (show == nullptr || *show != show_id) return std::nullopt;
  const std::string* role_text = txt_get(txt, "role");
  const auto role = role_text ? lan_peer_role_from_text(*role_text) : std::nullopt;
  if (!role) return std::nullopt;
  const std::string* pn = txt_get(txt, "pn");
  // The device keys are compared, not the full names, so "Laptop#other" is refused when the local
  // key is "Laptop".
  if (pn == nullptr || pn->empty() || lan_device_key(*pn) == local_device_key) return std::nullopt;
  const std::string* u = txt_get(txt, "u");
  const auto port = u ? lan_read_u16_decimal(*u) : std::nullopt;
  if (!port || *port == 0) return std::nullopt;
  return LanAnnouncement{*pn, std::string(lan_peer_role_text(*role)), *port};
}

std::optional<LanAnnouncement> lan_choose_hub(const std::vector<LanAnnouncement>& announcements) {
  const LanAnnouncement* best = nullptr;
  // This starting value decides nothing, because the null test on best comes first.
  LanPeerRole best_role = LanPeerRole::Guest;
  for (const LanAnnouncement& a : announcements) {
    const auto role = lan_peer_role_from_text(a.role);
    if (!role || *role == LanPeerRole::Guest) continue;
    // std::string compares as unsigned bytes (char_traits<char>::compare
    // uses memcmp semantics), a prefix before the longer name.
    if (best == nullptr || *role < best_role ||
        (*role == best_role && a.peer_name.compare(best->peer_name) < 0)) {
      // Both comparisons are strict, so a full tie keeps the earlier entry. The pointer stays
      // valid because the list is not changed during the loop.
      best = &a;
      best_role = *role;
    }
  }
  if (best == nullptr) return std::nullopt;
  return LanAnnouncement{best->peer_name, std::string(lan_peer_role_text(best_role)),
                         best->udp_port};
}

std::string lan_direct_address_format(std::string_view host, std::uint32_t port) {
  std::string out;
  // Only a bracketed host has its "%" escaped, which matches the reader: it undoes "%25" only
  // between brackets.
  if (host.find(':') != std::string_view::npos) {
    out.push_back('[');
    out.append(replace_all(host, "%", "%25"));
    out.append("]:");
  } else {
    out.append(host);
    out.push_back(':');
  }
  out.append(std::to_string(port));
  return out;
}

std::vector<LanAddress> lan_direct_addresses_parse(std::string_view raw) {
  std::vector<LanAddress> out;
  std::size_t examined = 0;
  std::size_t start = 0;
  // start may equal raw.size(), which is the empty piece after a trailing comma; the step after
  // that moves it past the end and stops the loop.
  while (examined < kMaxDirectAddresses && start <= raw.size()) {
    std::size_t comma = raw.find(',', start);
    if (comma == std::string_view::npos) comma = raw.size();
    const std::string_view piece = raw.substr(start, comma - start);
    start = comma + 1;
    // This runs before any trimming, so " " uses up one of the four places and "" does not.
    if (piece.empty()) continue;
    ++examined;
    if (auto a = read_address_piece(piece)) out.push_back(std::move(*a));
  }
  return out;
}

}  // namespace vntcore::lan_wire
