// The catalogue's records as JSON: one shape for quentaro-catalogue's show
// and export and for quentaro-label --list-sources --json, so that a script
// reads a diskette the same way before and after it is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"

namespace quentaro::catalogue {

// A JSON string of text. Text that is not UTF-8 (a path of a file system
// in another code page) has each stray byte as a lone surrogate \udcXX, the
// way Python's surrogateescape keeps such bytes: the output stays JSON, and
// a reader that wants the bytes back can have them.
std::string JsonString(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" of DOS date and time words.
std::string DosDateText(std::uint16_t date, std::uint16_t time);

// A time in seconds since 1970 as ISO 8601 in UTC: "2027-01-02T11:17:07Z".
std::string UtcTime(std::int64_t seconds);

// One file: name, size, date, time, modified, attribute, sha256.
std::string FileJson(const FileRecord& file);

// A diskette as recorded, without what only the catalogue knows (its
// number, when it was first seen, its printings): {"identity":...,
// "label":..., ..., "free_bytes":N, "files":[...]}.
std::string RecordJson(const DisketteRecord& record);

// A stored diskette: {"disk":N, the record's fields, "recorded_at":...,
// "printings":[...], "files":[...]}.
std::string DisketteJson(const StoredDiskette& disk);

}  // namespace quentaro::catalogue
