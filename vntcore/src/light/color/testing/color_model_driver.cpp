// Test driver: evaluates colour kernels named on stdin, one call per line
// ("<kernel> <arg> ..." with hexadecimal floating-point arguments), and
// writes one line of results per call: hexadecimal floats, "none" for an
// absent value. Used by color_model.py to compare the kernels with an
// independent model.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "color/color.hpp"

namespace {

using namespace vntcore::color;

// Evaluates colour kernels named on standard input and prints their results as text. For each
// line, main splits off the kernel name and turns the remaining words into doubles, run picks the
// kernel by name, and the put overloads append each result to the shared buffer out. Because every
// put writes to that one buffer, main has to empty it before each call and copy it into the
// collected result afterwards. The collected text goes to standard output in one write after the
// last input line.
std::string out;

void put(double v) {
  char buf[64];
  // printf may spell a NaN with a sign or a payload, depending on the C library, so one fixed word
  // keeps the output comparable as text.
  if (std::isnan(v)) {
    out += " nan";
    return;
  }
  // %a prints the exact binary value, so reading the text back gives the same double. The leading
  // space separates the value from the kernel name or the value before it.
  std::snprintf(buf, sizeof buf, " %a", v);
  out += buf;
}

void put_none() { out += " none"; }

void put(const ColorRgb& c) {
  put(c.r);
  put(c.g);
  put(c.b);
}

void put(const ColorXy& c) {
  put(c.x);
  put(c.y);
}

void put(const ColorUv& c) {
  put(c.u);
  put(c.v);
}

// Lets run print a plain and an optional result with the same call. The overloads for the
// contained types must stand above this template: argument-dependent lookup searches the namespace
// of the colour types, not this unnamed one, so an overload added below would not be found.
template <class T>
void put(const std::optional<T>& v) {
  if (v) {
    put(*v);
  } else {
    put_none();
  }
}

// The step through int drops the fraction and makes values outside 0 to 255 wrap modulo 256, so
// 3.0 gives 3 and -1.0 gives 255. The argument has to fit an int.
std::uint8_t code(double v) { return static_cast<std::uint8_t>(static_cast<int>(v)); }

// Reads a count and then that many x, y pairs, starting at index i. It leaves i on the first
// argument after them, which is where uv_point_in_hull finds its test point: with a count of 3 and
// i starting at 0, i ends at 7.
std::vector<ColorXy> points(const std::vector<double>& a, std::size_t& i) {
  const std::size_t n = static_cast<std::size_t>(a.at(i++));
  std::vector<ColorXy> pts;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = a.at(i++);
    const double y = a.at(i++);
    pts.push_back({x, y});
  }
  return pts;
}

// Returns false only for a name that matches no branch, and nothing has been appended to out then.
// Arguments are read with at(), so a call with too few of them throws std::out_of_range, which is
// not caught here; surplus arguments are ignored.
bool run(const std::string& name, const std::vector<double>& a) {
  // Builds a colour from three consecutive arguments. The fades take rgb(0) and rgb(3), so their
  // own parameters begin at index 6.
  auto rgb = [&](std::size_t i) { return ColorRgb{a.at(i), a.at(i + 1), a.at(i + 2)}; };
  if (name == "unit_clamp") {
    put(color_unit_clamp(a.at(0)));
  } else if (name == "srgb_encode") {
    put(color_srgb_encode(a.at(0)));
  } else if (name == "srgb_decode") {
    put(color_srgb_decode(a.at(0)));
  } else if (name == "srgb_decode_clamped") {
    put(color_srgb_decode_clamped(a.at(0)));
  } else if (name == "wrap_unit") {
    put(color_wrap_unit(a.at(0)));
  } else if (name == "xy_usable") {
    // Truth values are printed as 1 or 0, so that they pass through the same numeric format as the
    // other results.
    put(color_xy_is_usable(a.at(0), a.at(1)) ? 1.0 : 0.0);
  } else if (name == "xy_to_uv") {
    put(color_xy_to_uv(a.at(0), a.at(1)));
  } else if (name == "uv_to_xy") {
    put(color_uv_to_xy(a.at(0), a.at(1)));
  } else if (name == "linear_to_xyz") {
    const ColorXyz c = color_linear_to_xyz(rgb(0));
    put(c.X);
    put(c.Y);
    put(c.Z);
  } else if (name == "xyz_to_linear") {
    put(color_xyz_to_linear({a.at(0), a.at(1), a.at(2)}));
  } else if (name == "xyz_to_linear_precise") {
    put(color_xyz_to_linear_precise({a.at(0), a.at(1), a.at(2)}));
  } else if (name == "rgb_to_hsv") {
    const ColorHsv h = color_rgb_to_hsv(rgb(0));
    put(h.hue);
    put(h.saturation);
    put(h.value);
  } else if (name == "hsv_to_rgb") {
    put(color_hsv_to_rgb(a.at(0), a.at(1), a.at(2)));
  } else if (name == "srgb_to_oklab") {
    const ColorOklab c = color_srgb_to_oklab(rgb(0));
    put(c.L);
    put(c.a);
    put(c.b);
  } else if (name == "oklab_to_srgb") {
    put(color_oklab_to_srgb({a.at(0), a.at(1), a.at(2)}));
  } else if (name == "xyy_to_srgb") {
    put(color_xyy_to_srgb(a.at(0), a.at(1), a.at(2)));
  } else if (name == "xy_to_rgb_swatch") {
    put(color_xy_to_rgb_swatch(a.at(0), a.at(1)));
  } else if (name == "xy_to_cmy") {
    const ColorCmy c = color_xy_to_cmy(a.at(0), a.at(1));
    put(c.cyan);
    put(c.magenta);
    put(c.yellow);
  } else if (name == "cmy_to_xy") {
    put(color_cmy_to_xy(a.at(0), a.at(1), a.at(2)));
  } else if (name == "adapt_white_point") {
    const auto r = color_adapt_white_point(a.at(0), a.at(1), a.at(2) != 0.0, a.at(3), code(a.at(4)),
                                           code(a.at(5)));
    // An absent result prints a single "none" in place of the three numbers, so the number of
    // words on the line depends on the outcome.
    if (!r) {
      put_none();
    } else {
      put(r->x);
      put(r->y);
      put(r->luminance);
    }
  } else if (name == "uv_convex_hull") {
    std::size_t i = 0;
    const auto pts = points(a, i);
    // The hull's points are printed without a count; a reader has to derive it from the number of
    // values on the line, two per point.
    for (const ColorUv& p : color_uv_convex_hull(pts)) put(p);
  } else if (name == "uv_point_in_hull") {
    std::size_t i = 0;
    const auto pts = points(a, i);
    put(color_uv_point_in_hull(pts, a.at(i), a.at(i + 1)) ? 1.0 : 0.0);
  } else if (name == "point_in_emitter_gamut") {
    put(color_point_in_emitter_gamut(a.at(0), a.at(1)) ? 1.0 : 0.0);
  } else if (name == "locus_xy") {
    put(color_locus_xy(a.at(0)));
  } else if (name == "mccamy_cct") {
    put(color_mccamy_cct(a.at(0), a.at(1)));
  } else if (name == "locus_normal_uv") {
    put(color_locus_normal_uv(a.at(0)));
  } else if (name == "cct_to_xy") {
    put(color_cct_to_xy(a.at(0), a.at(1)));
  } else if (name == "locus_distance_sq") {
    put(color_locus_distance_sq({a.at(0), a.at(1)}, a.at(2)));
  } else if (name == "xy_to_cct") {
    const auto r = color_xy_to_cct(a.at(0), a.at(1));
    if (!r) {
      put_none();
    } else {
      put(r->kelvin);
      put(r->duv);
    }
  } else if (name == "xy_to_cct_tens") {
    put(color_xy_to_cct_tens(a.at(0), a.at(1), a.at(2) != 0.0, a.at(3)));
  } else if (name == "mired_shift_to_xy") {
    put(color_mired_shift_to_xy(a.at(0), code(a.at(1))));
  } else if (name == "kelvin_lerp_mired") {
    put(color_kelvin_lerp_mired(a.at(0), a.at(1), a.at(2)));
  } else if (name == "fade_by_path") {
    put(color_fade_by_path(rgb(0), rgb(3), a.at(6), code(a.at(7))));
  } else if (name == "fade_hue_arc") {
    put(color_fade_hue_arc(rgb(0), rgb(3), a.at(6), a.at(7) != 0.0));
  } else if (name == "fade_xy_line") {
    put(color_fade_xy_line(rgb(0), rgb(3), a.at(6)));
  } else if (name == "fade_oklab") {
    put(color_fade_oklab(rgb(0), rgb(3), a.at(6)));
  } else if (name == "fade_hue_sat") {
    const auto r = color_fade_hue_sat(a.at(0), a.at(1), a.at(2), a.at(3), a.at(4), code(a.at(5)));
    if (!r) {
      put_none();
    } else {
      put(r->hue);
      put(r->saturation);
    }
  } else if (name == "fade_cct_level") {
    put(color_fade_cct_level(a.at(0), a.at(1), a.at(2), a.at(3) != 0.0, a.at(4), a.at(5)));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  std::string line;
  std::string result;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<double> args;
    // Arguments are read as words and converted by strtod, which accepts hexadecimal floats as
    // well as "nan" and "inf"; extracting a double directly from a stream does not handle these
    // reliably. A word that is no number becomes 0.
    std::string tok;
    while (in >> tok) args.push_back(std::strtod(tok.c_str(), nullptr));
    out.clear();
    // A blank line has an empty name and also ends here. Leaving at this point skips the final
    // write, so the results of earlier lines are not printed either.
    if (!run(name, args)) {
      std::cerr << "unknown kernel " << name << "\n";
      return 2;
    }
    result += name;
    result += out;
    result += '\n';
  }
  std::fwrite(result.data(), 1, result.size(), stdout);
  return 0;
}
