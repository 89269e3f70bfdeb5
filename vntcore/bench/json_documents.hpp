// The generated JSON documents the reader and writer benchmarks share, each
// from a fixed seed so every run reads the same bytes:
//   - feed: about 1.6 MB of short messages like a social network's (many small
//     objects, strings with escapes and non-ASCII text, large integer ids);
//   - show: a 5 MB show document (deep objects, many short numbers, long
//     arrays);
//   - large show: a 20 MB show document whose root object has a few very large
//     members (fixture list, cue table, effect curves) beside small ones;
//   - coordinates: a 4 MB geographic outline, arrays of longitude/latitude
//     pairs written with 17 significant digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench_random.hpp"

namespace vntbench {

// Builds the text by plain appending, so each fragment carries its own commas and closers. The
// numbers all come from one generator in turn; a draw added anywhere shifts the values after it.
inline std::string feed_document() {
  std::mt19937_64 rng(1);
  // These are pasted between quotes without escaping, so each entry must already be valid inside a
  // JSON string: "\\n" puts a backslash and an n in the document, not a line feed.
  const char* words[] = {"light",  "cue",      "stage",          "focus",
                         "gobo",   "prism",    "haze",           "fader",
                         "dimmer", "faisceau", "éclairage",      "spectacle",
                         "scène",  "lumière",  "théâtre",        "舞台",
                         "照明",   "\\n",      "\\\"quoted\\\"", "http:\\/\\/example.org\\/a\\/b",
                         "😀",      "#tag"};
  std::string s = "{\"statuses\":[";
  for (int i = 0; i < 1500; ++i) {
    if (i) s += ',';
    std::string text;
    for (int w = 0; w < 14; ++w) {
      if (w) text += ' ';
      text += words[rng() % std::size(words)];
    }
    // Ids are near 5.06e17, above 2^53 (about 9.0e15) but within a signed 64-bit integer, so a
    // reader that went through a double would lose their last digits.
    const std::uint64_t id = 505874924095815681ull + rng() % 100000000;
    s += "{\"metadata\":{\"result_type\":\"recent\",\"iso_language_code\":\"fr\"},";
    s += "\"created_at\":\"Sun Aug 31 00:29:15 +0000 2014\",\"id\":" + std::to_string(id);
    s += ",\"id_str\":\"" + std::to_string(id) + "\",\"text\":\"" + text + "\",";
    s += "\"source\":\"<a href=\\\"https:\\/\\/mobile.example.com\\\" rel=\\\"nofollow\\\">Mobile "
         "Web<\\/a>\",";
    s += "\"truncated\":false,\"in_reply_to_status_id\":null,\"in_reply_to_user_id\":" +
         std::to_string(rng() % 2000000000) + ",";
    // User ids run up to 2999999999, past the signed 32-bit limit of 2147483647. The message text
    // is used again as the description, so its escapes and accents are read twice.
    s += "\"user\":{\"id\":" + std::to_string(rng() % 3000000000ull) + ",\"name\":\"Opérateur " +
         std::to_string(i) + "\",\"screen_name\":\"op" + std::to_string(i) +
         "\",\"location\":\"Lyon\",\"description\":\"" + text +
         "\",\"url\":null,\"followers_count\":" + std::to_string(rng() % 100000) +
         ",\"friends_count\":" + std::to_string(rng() % 5000) +
         ",\"verified\":false,\"profile_background_color\":\"C0DEED\",\"profile_use_background_"
         "image\":true},";
    // std::to_string writes a double with six decimals, so 45.12345 becomes 45.123450.
    s += "\"geo\":null,\"coordinates\":[" +
         std::to_string(45.0 + static_cast<double>(rng() % 100000) / 100000.0) + "," +
         std::to_string(4.0 + static_cast<double>(rng() % 100000) / 100000.0) + "],";
    s += "\"retweet_count\":" + std::to_string(rng() % 1000) +
         ",\"favorite_count\":" + std::to_string(rng() % 1000);
    s += ",\"entities\":{\"hashtags\":[{\"text\":\"show\",\"indices\":[0,5]}],\"symbols\":[],"
         "\"urls\":[],"
         "\"user_mentions\":[{\"screen_name\":\"hub\",\"id\":1,\"indices\":[6,10]}]},";
    s += "\"favorited\":false,\"retweeted\":false,\"lang\":\"fr\"}";
  }
  // The count is written by hand and has to follow the bound of the message loop.
  s += "],\"search_metadata\":{\"completed_in\":0.087,\"max_id\":505874924095815681,\"count\":1500}"
       "}";
  return s;
}

// Two loops grow the text to fixed sizes, fixtures up to 3,000,000 bytes and cues up to 5,000,000.
// The size is tested between whole elements, so the result runs slightly over and no element is
// cut.
inline std::string show_document() {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  char buf[64];
  // Six significant digits without trailing zeros: 12.3456789 gives 12.3457 and 0.5 stays 0.5. The
  // result is a copy of buf, so several calls can stand in one expression.
  auto num = [&](double x) {
    std::snprintf(buf, sizeof buf, "%.6g", x);
    return std::string(buf);
  };
  std::string s = "{\"format\":\"show\",\"revision\":42,\"fixtures\":[";
  int fixture = 0;
  while (s.size() < 3'000'000) {
    if (fixture) s += ',';
    // Forty fixtures share a universe, 12 addresses apart: fixture 41 gets universe 41 / 40 + 1 =
    // 2 and address 1 * 12 + 1 = 13.
    s += "{\"id\":\"fx-" + std::to_string(fixture) + "\",\"name\":\"Wash " +
         std::to_string(fixture) + "\",\"universe\":" + std::to_string(fixture / 40 + 1) +
         ",\"address\":" + std::to_string(fixture % 40 * 12 + 1) +
         ",\"position\":{\"x\":" + num(unit(rng) * 20 - 10) + ",\"y\":" + num(unit(rng) * 8) +
         ",\"z\":" + num(unit(rng) * 12 - 6) + "},\"rotation\":{\"pan\":" + num(unit(rng) * 540) +
         ",\"tilt\":" + num(unit(rng) * 270) +
         "},\"mode\":{\"name\":\"Extended\","
         "\"channels\":[";
    for (int c = 0; c < 24; ++c) {
      if (c) s += ',';
      s += "{\"attr\":\"a" + std::to_string(c) + "\",\"default\":" + std::to_string(rng() % 256) +
           ",\"curve\":{\"kind\":\"linear\",\"gamma\":" + num(1 + unit(rng)) + "}}";
    }
    s += "]},\"tags\":[\"wash\",\"stage left\",\"zone " + std::to_string(fixture % 7) + "\"]}";
    ++fixture;
  }
  s += "],\"cues\":[";
  for (int q = 0; s.size() < 5'000'000; ++q) {
    if (q) s += ',';
    s += "{\"number\":" + num(q + 0.5) + ",\"label\":\"Cue " + std::to_string(q) +
         "\",\"timing\":{\"fade\":{\"in\":" + num(unit(rng) * 5) +
         ",\"out\":" + num(unit(rng) * 5) + "},\"delay\":0},\"levels\":[";
    for (int l = 0; l < 64; ++l) {
      if (l) s += ',';
      s += num(unit(rng));
    }
    // Five of the six closing braces end the nested objects, the last one ends the cue.
    s += "],\"nested\":{\"a\":{\"b\":{\"c\":{\"d\":{\"e\":[1,2,3]}}}}}}";
  }
  s += "]}";
  return s;
}

// Fixtures, cues and curves take about 90 % of target_bytes; small settings fill up to 200000
// bytes before the end and one string takes the rest. The target must be above 2,000,000 for the
// settings to have room, and never below 200000, where the unsigned subtraction would wrap.
inline std::string large_show_document(std::size_t target_bytes) {
  std::string s;
  // The spare 4096 bytes take the small overshoot past the target, so the string need not grow
  // again.
  s.reserve(target_bytes + 4096);
  vntbench::XorShift32 next{12345};
  char buf[256];
  s += "{\"format\":\"vantarel-show\",\"version\":3,\"title\":\"Tournée d'hiver \\u00e9t\\u00e9\",";
  // Fixtures: 45 % of the document.
  s += "\"fixtures\":[";
  for (std::size_t i = 0; s.size() < target_bytes * 45 / 100; ++i) {
    if (i > 0) s += ',';
    // A fixture has to fit in buf, since snprintf cuts longer text and the JSON would break. A
    // draw of 1234 gives the coordinate 12.340; a zero draw for the third one prints -0.000, which
    // is still valid JSON.
    std::snprintf(
        buf, sizeof buf,
        "{\"id\":%zu,\"name\":\"Wash %zu\",\"mode\":\"Standard 16ch\",\"patch\":{\"universe\":%u,"
        "\"address\":%u},\"position\":[%.3f,%.3f,%.3f],\"tags\":[\"wash\",\"front\"],\"dimmer\":%."
        "6f}",
        i, i, next() % 64 + 1, next() % 512 + 1, (next() % 10000) / 100.0, (next() % 10000) / 100.0,
        -((next() % 1000) / 100.0), (next() % 1000000) / 1e6);
    s += buf;
  }
  s += "],";
  // Cues: an object with many members, 25 %.
  s += "\"cues\":{";
  // Measured from the current size, so what the fixtures ran over does not shorten the cues.
  const std::size_t cues_end = s.size() + target_bytes * 25 / 100;
  for (std::size_t i = 0; s.size() < cues_end; ++i) {
    if (i > 0) s += ',';
    // The index is padded to six digits, so the keys are unique and, up to 999999, already in
    // sorted order.
    std::snprintf(buf, sizeof buf,
                  "\"cue-%06zu\":{\"fade\":%.2f,\"label\":\"Scène %zu "
                  "\\\"B\\\"\",\"levels\":[%u,%u,%u,%u,%u,%u]}",
                  i, (next() % 1000) / 100.0, i, next() % 256, next() % 256, next() % 256,
                  next() % 256, next() % 256, next() % 256);
    s += buf;
  }
  s += "},";
  // Effect curves: arrays of numbers, 20 %.
  s += "\"curves\":[";
  const std::size_t curves_end = s.size() + target_bytes * 20 / 100;
  for (std::size_t i = 0; s.size() < curves_end; ++i) {
    if (i > 0) s += ',';
    s += '[';
    for (int k = 0; k < 16; ++k) {
      if (k > 0) s += ',';
      // Values lie from -5 to just under 5: a draw of 12345678 gives 1.2345678 - 5 = -3.7654322.
      std::snprintf(buf, sizeof buf, "%.9g", (next() % 100000000) / 1e7 - 5.0);
      s += buf;
    }
    s += ']';
  }
  s += "],";
  // Many small top-level members, then a long string.
  for (std::size_t i = 0; s.size() < target_bytes - 200000; ++i) {
    // Each setting ends with a comma, which is valid because the notes member always follows.
    std::snprintf(buf, sizeof buf, "\"setting_%zu\":{\"on\":%s,\"value\":%u},", i,
                  (i % 2) ? "true" : "false", next());
    s += buf;
  }
  s += "\"notes\":\"";
  while (s.size() < target_bytes - 10) s += "Texte libre, avec des accents: é à ç. ";
  s += "\"}";
  return s;
}

// A random walk from a fixed start, with steps of at most 0.01 degree on each axis. Rings hold up
// to 2000 points; the last one stops early once the target is reached.
inline std::string coordinates_document(std::size_t target_bytes) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> step(-0.01, 0.01);
  char buf[64];
  std::string s =
      "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
      "\"properties\":{\"name\":\"Coast\"},\"geometry\":{\"type\":\"Polygon\","
      "\"coordinates\":[";
  s.reserve(target_bytes + 4096);
  double lon = -65.613616999999977, lat = 43.420273000000009;
  for (int ring = 0; s.size() < target_bytes; ++ring) {
    if (ring) s += ',';
    s += '[';
    for (int k = 0; k < 2000 && s.size() < target_bytes; ++k) {
      if (k) s += ',';
      lon += step(rng);
      lat += step(rng);
      // Seventeen significant digits are enough to give back the exact double. A number takes at
      // most 24 characters this way, so a pair with its brackets and comma needs 51 and fits buf.
      std::snprintf(buf, sizeof buf, "[%.17g,%.17g]", lon, lat);
      s += buf;
    }
    s += ']';
  }
  // Closes, in order, the coordinates, the geometry, the feature, the feature list and the root.
  s += "]}}]}";
  return s;
}

}  // namespace vntbench
