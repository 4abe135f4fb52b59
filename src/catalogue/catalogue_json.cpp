/*
 * Builds JSON text by joining strings, with no state kept between calls. RecordJson and
 * DisketteJson share the same two helpers for a diskette's plain fields and its file list, so both
 * give a diskette the same shape; the second adds what the catalogue itself knows. Free text goes
 * through JsonString, which checks it as UTF-8 sequence by sequence, so that stray bytes in a path
 * cannot break the output.
 */
#include "catalogue/catalogue_json.h"

#include <cstdio>
#include <ctime>

namespace quentaro::catalogue {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  // Reads without a bounds check: the caller must pass at below text.size(), and the later bytes
  // are looked at only after the length test below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the bounds of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by less than A0 would be an overlong form of a character below U+0800; ED
    // followed by more than 9F would be a surrogate, U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 90 begins at U+10000, the first character that needs four bytes, and F4 8F ends at
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// A plain overload is preferred to the template below, which could not format a string. An empty
// string gives "" and only an absent one gives null.
std::string Optional(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : "null";
}

template <typename Number>
std::string Optional(const std::optional<Number>& number) {
  return number ? std::to_string(*number) : "null";
}

// The fields without braces or an outer comma, so that a caller can put its own fields before and
// after them.
std::string Members(const DisketteRecord& d) {
  std::string out = "\"identity\":" + JsonString(d.identity) + ",\"label\":" + JsonString(d.label) +
                    ",\"volume\":" + Optional(d.volume) + ",\"serial\":" + Optional(d.serial) +
                    ",\"source\":" + JsonString(d.source) + ",\"member\":" + JsonString(d.member) +
                    ",\"form\":" + JsonString(d.form) + ",\"geometry\":";
  if (d.geometry) {
    out += "{\"cylinders\":" + std::to_string(d.geometry->cylinders) +
           ",\"heads\":" + std::to_string(d.geometry->heads) +
           ",\"sectors\":" + std::to_string(d.geometry->sectors) +
           ",\"sector_bytes\":" + std::to_string(d.geometry->sector_bytes) + "}";
  } else {
    out += "null";
  }
  out += ",\"image_bytes\":" + Optional(d.image_bytes);
  out += ",\"image_sha256\":" + (d.image_sha256 ? JsonString(ToHex(*d.image_sha256)) : "null");
  out += ",\"free_bytes\":" + std::to_string(d.free_bytes);
  return out;
}

std::string Files(const DisketteRecord& d) {
  std::string out = "\"files\":[";
  for (std::size_t i = 0; i < d.files.size(); ++i) {
    if (i != 0) out += ",";
    out += FileJson(d.files[i]);
  }
  return out + "]";
}

}  // namespace

std::string UtcTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // A four-digit year takes 20 characters and the closing zero.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  char escape[8];
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", 0xDC00 + byte);
      out += escape;
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.append(1, '\\').append(1, c);
    } else if (byte < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

std::string DosDateText(std::uint16_t date, std::uint16_t time) {
  // "YYYY-MM-DD hh:mm:ss": every field of the words fits its digits (years
  // 1980 to 2107, the rest below 100), so they are set down directly; a
  // search prints one for every file it finds.
  std::string text = "0000-00-00 00:00:00";
  // Writes the digits from the last to the first, padding with zeros on the left.
  const auto put = [&](std::size_t at, unsigned value, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0; value /= 10)
      text[at + i] = static_cast<char>('0' + value % 10);
  };
  // Date word 5A6Fh is 45, 3 and 15, giving 2025-03-15. Nothing checks the ranges: a date word of
  // 0 gives 1980-00-00.
  put(0, 1980u + (date >> 9), 4);
  put(5, (date >> 5) & 15u, 2);
  put(8, date & 31u, 2);
  put(11, time >> 11, 2);
  put(14, (time >> 5) & 63u, 2);
  // DOS keeps seconds in steps of two, so time word 6DAFh (13, 45, 15) gives 13:45:30; the largest
  // value, 31, gives 62.
  put(17, (time & 31u) * 2, 2);
  return text;
}

std::string FileJson(const FileRecord& f) {
  return "{\"name\":" + JsonString(f.name) + ",\"size\":" + std::to_string(f.size) +
         ",\"date\":" + std::to_string(f.date) + ",\"time\":" + std::to_string(f.time) +
         ",\"modified\":" + JsonString(DosDateText(f.date, f.time)) +
         ",\"attribute\":" + std::to_string(f.attribute) +
         ",\"sha256\":" + (f.sha256 ? JsonString(ToHex(*f.sha256)) : "null") + "}";
}

std::string RecordJson(const DisketteRecord& record) {
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  return "{" + Members(record) + "," + Files(record) + "}";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
}

std::string DisketteJson(const StoredDiskette& s) {
  std::string out = "{\"disk\":" + std::to_string(s.id) + "," + Members(s.record);
  out += ",\"recorded_at\":" + JsonString(UtcTime(s.recorded_at));
  out += ",\"printings\":[";
  for (std::size_t i = 0; i < s.printings.size(); ++i) {
    if (i != 0) out += ",";
    out += "{\"labelled_at\":" + JsonString(UtcTime(s.printings[i].labelled_at)) +
           ",\"label\":" + JsonString(s.printings[i].label) +
           ",\"target\":" + JsonString(s.printings[i].target) + "}";
  }
  // The first bracket closes the printings; the file list comes last, as it does in RecordJson.
  return out + "]," + Files(s.record) + "}";
}

}  // namespace quentaro::catalogue
