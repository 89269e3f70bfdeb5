/*
 * Turns palette ids, JSON arrays, hex texts and colour pairs into colour lists and gradient stops,
 * and writes stops back out as JSON. The id lookups return nothing when they do not match, and
 * fx_palette_or_rainbow takes such a result to add one last spelling. Input that cannot be used is
 * skipped, replaced by a fallback or reported as nothing, without an error. The one piece of
 * shared state is the constant table of built-in palettes.
 */
#include "fx_generator/fx_palette.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fx_generator/fx_fields.hpp"
#include "fx_math/numeric.hpp"
#include "unicode/utf8.hpp"
#include "unicode/unicode.hpp"

namespace vntcore::fx_generator {

using json::JsonValue;

namespace {

// Neither member owns its data: the list only refers to an array belonging to the static table.
// Callers therefore receive an FxPalette copy, not the list.
struct Builtin {
  std::string_view name;
  std::initializer_list<ColorRgb> colors;
};

// Names must be lower-case ASCII, because the lookup lowers the id but not the name. The array
// size must match the number of rows: a spare row would have an empty name and match an empty id.
const std::array<Builtin, 11>& builtins() {
  static const std::array<Builtin, 11> table = {{
      {"neon", {{0.0, 0.9, 1.0}, {0.55, 0.0, 1.0}, {1.0, 0.0, 0.75}}},
      {"ocean", {{0.0, 0.2, 1.0}, {0.0, 0.6, 1.0}, {0.0, 0.95, 0.8}}},
      {"sunset", {{1.0, 0.62, 0.1}, {1.0, 0.28, 0.05}, {0.92, 0.06, 0.32}, {0.45, 0.08, 0.7}}},
      {"embers", {{0.55, 0.02, 0.0}, {1.0, 0.22, 0.0}, {1.0, 0.55, 0.05}}},
      {"aurora", {{0.1, 1.0, 0.45}, {0.0, 0.8, 0.85}, {0.4, 0.15, 1.0}}},
      {"lagoon", {{0.0, 1.0, 0.75}, {0.0, 0.7, 1.0}, {0.15, 0.3, 1.0}}},
      {"pastel", {{1.0, 0.62, 0.78}, {0.66, 0.74, 1.0}, {0.66, 1.0, 0.8}, {1.0, 0.92, 0.62}}},
      {"fireice", {{1.0, 0.1, 0.0}, {0.05, 0.55, 1.0}}},
      {"rainbow",
       {{1.0, 0.0, 0.0},
        {1.0, 1.0, 0.0},
        {0.0, 1.0, 0.0},
        {0.0, 1.0, 1.0},
        {0.0, 0.0, 1.0},
        {1.0, 0.0, 1.0}}},
      {"tricolor", {{0.0, 0.2, 1.0}, {1.0, 1.0, 1.0}, {1.0, 0.02, 0.05}}},
      {"warmwhites", {{1.0, 0.58, 0.2}, {1.0, 0.78, 0.52}, {1.0, 0.9, 0.78}}},
  }};
  return table;
}

// Compares code point by code point, which works because the table's names are plain ASCII, one
// byte for each code point.
bool equals_ascii(const std::u32string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != static_cast<char32_t>(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// An unsigned decimal: one optional "+", then at least one digit, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, while a digit 6 is
    // refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// The fully saturated, full-value colour of a hue in turns.
ColorRgb hue_color(double h) {
  // Whole turns drop out, also for negative hues: -0.25 becomes 0.75 and f = 4.5, which gives
  // {0.5, 0, 1}. A hue that is not finite counts as 0, red.
  const double f = std::isfinite(h) ? 6.0 * (h - std::floor(h)) : 0.0;
  const double fl = std::floor(f);
  const double t = f - fl;
  // For a tiny negative hue the fraction can round up to 1 and f to 6; the remainder brings that
  // back to sector 0.
  switch (static_cast<int>(std::fmod(fl, 6.0))) {
    case 1: return {1.0 - t, 1.0, 0.0};
    case 2: return {0.0, 1.0, t};
    case 3: return {0.0, 1.0 - t, 1.0};
    case 4: return {t, 0.0, 1.0};
    case 5: return {1.0, 0.0, 1.0 - t};
    default: return {1.0, t, 0.0};
  }
}

// Gives -1 for anything but a hex digit, which the caller must test before using the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks decoded code points rather than bytes, so white space outside ASCII is found as well.
// Values from kInvalidByte upwards are not looked up.
bool has_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unicode::Utf8Decoded d = unicode::utf8_decode(s, i);
    i += d.len;
    if (d.cp < unicode::kInvalidByte && unicode::unicode_is_white_space(d.cp)) return true;
  }
  return false;
}

// Whether a decimal literal that the double range cannot hold is too large
// (rather than too small): the power of ten of its first significant digit.
bool overflows(std::string_view digits) {
  // Called only after from_chars has accepted the literal as out of range, so the characters need
  // no checking here. "1e400" gives 400 + 1, above 0 and so too large; "0.001e-400" gives -400 -
  // 2, so too small.
  std::int64_t exponent = 0;
  std::size_t e = digits.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view x = digits.substr(e + 1);
    bool neg = false;
    if (!x.empty() && (x.front() == '+' || x.front() == '-')) {
      neg = x.front() == '-';
      x.remove_prefix(1);
    }
    // The cap keeps a very long exponent from overflowing the integer.
    for (char c : x) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1000000);
    if (neg) exponent = -exponent;
    digits = digits.substr(0, e);
  }
  const std::size_t dot = digits.find('.');
  const std::string_view int_part = digits.substr(0, dot);
  const std::size_t first = int_part.find_first_not_of('0');
  if (first != std::string_view::npos)
    return exponent + static_cast<std::int64_t>(int_part.size() - first) > 0;
  if (dot == std::string_view::npos) return false;
  const std::string_view frac = digits.substr(dot + 1);
  const std::size_t nz = frac.find_first_not_of('0');
  if (nz == std::string_view::npos) return false;
  return exponent - static_cast<std::int64_t>(nz) > 0;
}

// A decimal double: one optional sign, then a plain decimal literal.
std::optional<double> parse_decimal(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars accepts a minus of its own, so without this test "--1" would be read as a number.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be used up; "1.5.2" is refused rather than read as 1.5.
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  // from_chars leaves v untouched when out of range, so the result is chosen here: "1e400" becomes
  // infinity and "1e-400" becomes 0.
  if (r.ec == std::errc::result_out_of_range)
    v = overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
  else if (r.ec != std::errc())
    return std::nullopt;
  return neg ? -v : v;
}

// The position of a stop text, or `fallback` when the text does not give one.
double stop_position(std::string_view text, double fallback) {
  // Text with white space anywhere is not trimmed but takes the fallback.
  if (text.empty() || has_white_space(text)) return fallback;
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view rest = lower;
  while (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  const bool negative = lower.front() == '-';
  // Infinity and NaN are returned as such, not as the fallback. fx_stops_from_hex_list then drops
  // the stop, so "@inf" loses its stop while "@abc" keeps it at the fallback position.
  if (rest == "inf" || rest == "infinity")
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (rest == "nan" || rest.substr(0, 4) == "nan(") return std::numeric_limits<double>::quiet_NaN();
  // Stops other words and hex notation from reaching the number parser.
  for (char c : lower)
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e')) return fallback;
  return parse_decimal(text).value_or(fallback);
}

}  // namespace

FxPaletteMap fx_palette_map_read(const json::JsonObject& members) {
  FxPaletteMap out;
  for (const json::JsonMember& m : members) {
    const json::JsonArray* a = m.value.if_array();
    if (a == nullptr) continue;
    FxPalette palette;
    palette.reserve(a->size());
    bool ok = true;
    for (const JsonValue& item : *a) {
      const auto numbers = json_array_as_f64_list(item);
      // Numbers after the third are ignored. One item with fewer than three rejects the whole
      // palette, but the other members are still read.
      if (!numbers || numbers->size() < 3) {
        ok = false;
        break;
      }
      palette.push_back(ColorRgb{(*numbers)[0], (*numbers)[1], (*numbers)[2]});
    }
    // With a repeated key the last valid palette wins; a later invalid one leaves the earlier in
    // place.
    if (ok) out.insert_or_assign(m.key, std::move(palette));
  }
  return out;
}

// Letter case in the id does not matter, so "Neon" finds "neon". The colours are copied out of the
// table.
std::optional<FxPalette> fx_builtin_palette(std::string_view id) {
  const std::u32string lower = fx_lowered_code_points(id);
  for (const Builtin& b : builtins())
    if (equals_ascii(lower, b.name)) return FxPalette(b.colors);
  return std::nullopt;
}

std::optional<FxPalette> fx_legacy_hue_range_palette(std::string_view id) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = id.find(':', start);
    parts.push_back(
        id.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    // A fourth part is enough to refuse the id, so the rest of a long text is not split.
    if (colon == std::string_view::npos || parts.size() > 3) break;
    start = colon + 1;
  }
  if (parts.size() != 3 || parts[0] != "legacy-hue-range") return std::nullopt;
  const auto a = parse_u64(parts[1]);
  const auto b = parse_u64(parts[2]);
  if (!a || !b) return std::nullopt;
  double ha, hb;
  // The two integers carry the bit patterns of doubles, so they are copied bit by bit and not
  // converted. For example 4602678819172646912 holds 0.5, which hue_color turns into {0, 1, 1}.
  std::memcpy(&ha, &*a, sizeof ha);
  std::memcpy(&hb, &*b, sizeof hb);
  return FxPalette{hue_color(ha), hue_color(hb)};
}

std::optional<FxPalette> fx_palette_or_rainbow(std::optional<FxPalette> found,
                                               std::string_view id) {
  if (found) return found;
  // Only this exact spelling is accepted here, and a palette already found takes precedence.
  if (id == "Rainbow") return fx_builtin_palette("rainbow");
  return std::nullopt;
}

std::vector<FxGradientStop> fx_stops_from_colors(const std::vector<ColorRgb>& colors, bool loops) {
  std::vector<FxGradientStop> out;
  out.reserve(colors.size());
  const std::size_t n = colors.size();
  // A looping gradient keeps a last interval for the way back to the first colour: four colours
  // stand at 0, 0.25, 0.5 and 0.75, against 0, 1/3, 2/3 and 1 without a loop. With no colours n -
  // 1 wraps around, but the divisor is then unused.
  const double d = static_cast<double>(loops ? n : n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    // A single colour stands at 0, which avoids dividing 0 by 0 when the gradient does not loop.
    const double position = n == 1 ? 0.0 : static_cast<double>(i) / d;
    out.push_back(FxGradientStop{position, colors[i].r, colors[i].g, colors[i].b, 1.0});
  }
  return out;
}

std::optional<std::vector<FxGradientStop>> fx_stops_from_hex_list(
    const std::vector<std::string>& texts) {
  constexpr std::size_t kMaxStops = 8;
  std::vector<FxGradientStop> out;
  const std::size_t n = texts.size();
  // The limit counts accepted stops, so skipped texts do not use up a place.
  for (std::size_t i = 0; i < n && out.size() < kMaxStops; ++i) {
    const std::string_view text = texts[i];
    const std::size_t at = text.find('@');
    std::string_view color = text.substr(0, at);
    const std::string_view position_text =
        at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    if (!color.empty() && color.front() == '#') color.remove_prefix(1);
    // Exactly six digits are needed after the optional "#"; short forms and forms with alpha are
    // skipped.
    if (color.size() != 6) continue;
    int digits[6];
    bool hex = true;
    for (std::size_t k = 0; k < 6; ++k) {
      digits[k] = hex_digit(color[k]);
      hex = hex && digits[k] >= 0;
    }
    if (!hex) continue;
    // The fallback uses the index in the full list, skipped texts included: of three texts with a
    // bad second one, the others still stand at 0 and 1.
    const double fallback = n >= 2 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    const double position =
        at == std::string_view::npos ? fallback : stop_position(position_text, fallback);
    if (!std::isfinite(position)) continue;
    // Each pair of digits makes one byte: "ff8000" gives 255/255, 128/255 and 0. Positions are
    // clamped, so "@1.5" stands at 1.
    out.push_back(FxGradientStop{
        fx_math::fx_clamp(position, 0.0, 1.0), (digits[0] * 16 + digits[1]) / 255.0,
        (digits[2] * 16 + digits[3]) / 255.0, (digits[4] * 16 + digits[5]) / 255.0, 1.0});
  }
  // No usable stop at all is reported as nothing, so a returned list holds at least one stop.
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<FxGradientStop> fx_stops_from_color_pair(const FxParamMap& values,
                                                     const std::vector<FxGradientStop>& fallback) {
  const FxParamValue* v = fx_values_get(values, "gradientColors");
  const FxColorPair* pair = v != nullptr ? v->get<FxColorPair>() : nullptr;
  if (pair == nullptr) return fallback;
  // The second colour stands at 0.5, not 1, the same spacing that fx_stops_from_colors gives two
  // looping colours.
  return {FxGradientStop{0.0, pair->first.r, pair->first.g, pair->first.b, 1.0},
          FxGradientStop{0.5, pair->second.r, pair->second.g, pair->second.b, 1.0}};
}

// JSON has no number for NaN or the infinities, so these are written as strings; readers must
// expect either type.
JsonValue fx_number_to_json(double v) {
  if (std::isnan(v)) return JsonValue("nan");
  if (std::isinf(v)) return JsonValue(v > 0.0 ? "inf" : "-inf");
  return JsonValue::from_f64(v);
}

JsonValue fx_stops_to_json(const std::vector<FxGradientStop>& stops) {
  json::JsonArray out;
  out.reserve(stops.size());
  for (const FxGradientStop& s : stops) {
    json::JsonArray stop;
    // Each stop becomes an array of five values without names, so their order here is part of the
    // format.
    for (double v : {s.position, s.red, s.green, s.blue, s.last})
      stop.push_back(fx_number_to_json(v));
    out.emplace_back(std::move(stop));
  }
  return JsonValue(std::move(out));
}

std::optional<std::string> fx_gradient_layout_from_name(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  // The name must match one of these words exactly, letter case included; anything else gives
  // nothing.
  for (std::string_view word :
       {"PlanRadial", "PlanAround", "PlanDiagonal", "PlanLeftRight", "PlanTopBottom"})
    if (*name == word) return std::string(word);
  return std::nullopt;
}

double fx_cycle_gap_seconds(const FxParamMap& values) {
  const FxParamValue* v = fx_values_get(values, "cycleGapSeconds");
  double gap = 0.0;
  if (v != nullptr) {
    // The gap may be stored as a double or as an integer. Any other type, or a double that is not
    // finite, leaves it at 0.
    if (const double* d = v->get<double>())
      gap = std::isfinite(*d) ? *d : 0.0;
    else if (const std::int64_t* i = v->get<std::int64_t>())
      gap = static_cast<double>(*i);
  }
  // Keeps the gap within 0..10 seconds: 12 becomes 10 and -3 becomes 0.
  return fx_math::fx_clamp(gap, 0.0, 10.0);
}

}  // namespace vntcore::fx_generator
