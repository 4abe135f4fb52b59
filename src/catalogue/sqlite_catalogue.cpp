// The catalogue in an SQLite file: WAL, so that a search never waits for a
// writer and several writers take turns; a busy timeout, so that they wait
// for one another rather than fail; each diskette one BEGIN IMMEDIATE
// transaction, so that a kill or a full disk leaves the file as it was
// before that diskette. Every value from a diskette or a user is a bound
// parameter, never part of the SQL text.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/diskette_reading.h"
#include "dos/cp437.h"
#include "dos/dos_pattern.h"

namespace quentaro::catalogue {

namespace {

// PRAGMA application_id of a Quentaro catalogue: "QCAT".
constexpr int kApplicationId = 0x51434154;
constexpr int kBusyTimeoutMs = 30000;
// The WAL a program leaves behind at its close, at most: every later
// opening reads it whole (a megabyte, some 0.3 ms), and a diskette of a
// large catalogue adds some 60 pages of 4 KB.
constexpr off_t kWalKeptBytes = 1 << 20;
// A diskette's files are written this many rows a statement (of nine
// parameters each, far below SQLite's limit of 32,766).
constexpr std::size_t kFilesAStatement = 256;
constexpr int kFileColumns = 9;

// The schema, one step a version: kMigrations[n] takes a file of version n
// to n + 1, so a file of any earlier version is brought up step by step and
// a new file (version 0) runs them all. A step is never changed once
// released; a new version adds a step.
// clang-format off
constexpr const char* kMigrations[] = {
    // 0 -> 1: the first schema.
    R"sql(
CREATE TABLE diskette (
  id           INTEGER PRIMARY KEY,
  identity     TEXT NOT NULL UNIQUE,
  label        TEXT NOT NULL,
  volume       TEXT,
  serial       INTEGER,
  source       TEXT NOT NULL,
  member       TEXT NOT NULL,
  form         TEXT NOT NULL,
  cylinders    INTEGER,
  heads        INTEGER,
  sectors      INTEGER,
  sector_bytes INTEGER,
  image_bytes  INTEGER,
  image_sha256 BLOB,
  free_bytes   INTEGER NOT NULL,
  recorded_at  INTEGER NOT NULL
);
CREATE INDEX diskette_image ON diskette(image_sha256) WHERE image_sha256 IS NOT NULL;
CREATE TABLE printing (
  diskette    INTEGER NOT NULL REFERENCES diskette(id) ON DELETE CASCADE,
  labelled_at INTEGER NOT NULL,
  label       TEXT NOT NULL,
  target      TEXT NOT NULL
);
CREATE INDEX printing_diskette ON printing(diskette);
CREATE TABLE file (
  id        INTEGER PRIMARY KEY,
  diskette  INTEGER NOT NULL REFERENCES diskette(id) ON DELETE CASCADE,
  position  INTEGER NOT NULL,
  name      TEXT NOT NULL,
  extension TEXT NOT NULL,
  size      INTEGER NOT NULL,
  date      INTEGER NOT NULL,
  time      INTEGER NOT NULL,
  attribute INTEGER NOT NULL,
  sha256    BLOB
);
CREATE INDEX file_diskette ON file(diskette);
CREATE INDEX file_name ON file(name);
CREATE INDEX file_extension ON file(extension);
CREATE VIRTUAL TABLE diskette_words USING fts5(label, volume, content='diskette', content_rowid='id');
CREATE TRIGGER diskette_words_add AFTER INSERT ON diskette BEGIN
  INSERT INTO diskette_words(rowid, label, volume) VALUES (new.id, new.label, new.volume);
END;
CREATE TRIGGER diskette_words_remove AFTER DELETE ON diskette BEGIN
  INSERT INTO diskette_words(diskette_words, rowid, label, volume)
    VALUES ('delete', old.id, old.label, old.volume);
END;
CREATE TRIGGER diskette_words_change AFTER UPDATE OF label, volume ON diskette BEGIN
  INSERT INTO diskette_words(diskette_words, rowid, label, volume)
    VALUES ('delete', old.id, old.label, old.volume);
  INSERT INTO diskette_words(rowid, label, volume) VALUES (new.id, new.label, new.volume);
END;
CREATE VIRTUAL TABLE file_text USING fts5(name, content='file', content_rowid='id',
                                          tokenize='trigram', detail='none');
CREATE TRIGGER file_text_add AFTER INSERT ON file BEGIN
  INSERT INTO file_text(rowid, name) VALUES (new.id, new.name);
END;
CREATE TRIGGER file_text_remove AFTER DELETE ON file BEGIN
  INSERT INTO file_text(file_text, rowid, name) VALUES ('delete', old.id, old.name);
END;
)sql",
    // 1 -> 2: files by their contents, for duplicates, which otherwise
    // reads every file to group them. Only the files it groups (of some
    // bytes, with a digest), each with its disk, so that the grouping reads
    // the index alone.
    R"sql(
CREATE INDEX file_contents ON file(sha256, diskette) WHERE sha256 IS NOT NULL AND size > 0;
)sql",
};
// clang-format on
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int at, std::int64_t value) {
    sqlite3_bind_int64(stmt_, at, value);
    return *this;
  }
  Statement& Bind(int at, const std::string& text) {
    sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int at, const std::optional<std::string>& text) {
    return text ? Bind(at, *text) : Null(at);
  }
  Statement& Bind(int at, const std::optional<Sha256>& digest) {
    if (!digest) return Null(at);
    sqlite3_bind_blob(stmt_, at, digest->data(), static_cast<int>(digest->size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // Bytes that are no text (a pattern in code page 437).
  Statement& BindBytes(int at, const std::string& bytes) {
    sqlite3_bind_blob(stmt_, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Null(int at) {
    sqlite3_bind_null(stmt_, at);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::optional<std::string> OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Text(column);
  }
  std::optional<Sha256> Digest(int column) const {
    if (sqlite3_column_bytes(stmt_, column) != 32) return std::nullopt;
    Sha256 digest{};
    std::memcpy(digest.data(), sqlite3_column_blob(stmt_, column), digest.size());
    return digest;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string ErrorOf(sqlite3* db) { return sqlite3_errmsg(db); }

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : ErrorOf(db);
  sqlite3_free(message);
  return false;
}

std::optional<std::int64_t> PragmaNumber(sqlite3* db, const char* sql) {
  Statement s(db, sql);
  if (!s.ok() || s.Step() != SQLITE_ROW) return std::nullopt;
  return s.Int(0);
}

// The name's code page 437 bytes, for the DOS pattern rule.
std::string Cp437Of(std::string_view utf8) {
  std::string bytes;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t ch = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    for (int i = 1; i < length && at + static_cast<std::size_t>(i) < utf8.size(); ++i) {
      ch = (ch << 6) | (static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(i)]) & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    const std::optional<std::uint8_t> code = dos::UnicodeToCp437(ch);
    bytes.push_back(static_cast<char>(code ? *code : '?'));
  }
  return bytes;
}

// dos_match(pattern, name): the DOS wildcard rule, pattern already in code
// page 437 capitals, name as stored (UTF-8).
void DosMatch(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_blob(values[0]));
  const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
  if (pattern == nullptr || name == nullptr) {
    sqlite3_result_int(context, 0);
    return;
  }
  const std::string_view p(pattern, static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
  sqlite3_result_int(context, dos::MatchesPattern(p, Cp437Of(name)) ? 1 : 0);
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t point = name.find('.');
  return point == std::string::npos ? std::string() : name.substr(point + 1);
}

// The SELECT list every file hit is read by, with its disk.
constexpr const char* kFileHitColumns =
    "SELECT d.id, d.label, d.volume, d.source, d.member,"
    " (SELECT count(*) FROM printing p WHERE p.diskette = d.id),"
    " f.name, f.size, f.date, f.time, f.attribute, f.sha256, f.position, f.id FROM file f"
    " JOIN diskette d"
    " ON d.id = f.diskette ";

FileHit ReadFileHit(const Statement& s) {
  FileHit hit;
  hit.disk = {.id = s.Int(0),
              .label = s.Text(1),
              .volume = s.OptionalText(2),
              .source = s.Text(3),
              .member = s.Text(4),
              .printings = s.Int(5)};
  hit.file = {.name = s.Text(6),
              .size = static_cast<std::uint32_t>(s.Int(7)),
              .date = static_cast<std::uint16_t>(s.Int(8)),
              .time = static_cast<std::uint16_t>(s.Int(9)),
              .attribute = static_cast<std::uint8_t>(s.Int(10)),
              .sha256 = s.Digest(11)};
  return hit;
}

constexpr const char* kDiskColumns =
    "SELECT d.id, d.label, d.volume, d.source, d.member,"
    " (SELECT count(*) FROM printing p WHERE p.diskette = d.id), d.image_sha256 FROM diskette d ";

DiskSummary ReadDisk(const Statement& s) {
  return {.id = s.Int(0),
          .label = s.Text(1),
          .volume = s.OptionalText(2),
          .source = s.Text(3),
          .member = s.Text(4),
          .printings = s.Int(5)};
}

// The FTS5 query of every three characters of a UTF-8 text in a row, each
// a quoted string (whatever it holds is a term, never syntax), all of them
// required; empty for a text of fewer than three characters.
std::string TrigramTerms(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
  }
  starts.push_back(text.size());
  std::string terms;
  for (std::size_t i = 0; i + 3 < starts.size(); ++i) {
    if (!terms.empty()) terms += ' ';
    terms += '"';
    for (std::size_t at = starts[i]; at < starts[i + 3]; ++at) {
      if (text[at] == '"') terms += '"';
      terms += text[at];
    }
    terms += '"';
  }
  return terms;
}

// The highest UTF-8 text that starts with prefix: the end of its range in
// the name index.
std::string RangeEnd(const std::string& prefix) { return prefix + "\xF4\x8F\xBF\xBF"; }

class SqliteCatalogue final : public Catalogue {
 public:
  SqliteCatalogue(sqlite3* db, std::string path, OpenMode mode)
      : db_(db), path_(std::move(path)), mode_(mode) {}
  ~SqliteCatalogue() override {
    kept_.clear();
    file_inserts_.clear();
    if (mode_ == OpenMode::kReadWrite) ShortenWal();
    sqlite3_close_v2(db_);
  }

  Recorded Record(const DisketteRecord& d, const std::optional<Printing>& printing) override {
    Recorded result;
    if (Statement& begin = Kept("BEGIN IMMEDIATE"); !begin.ok() || begin.Step() != SQLITE_DONE) {
      result.error = ErrorOf(db_);
      return result;
    }
    const auto fail = [&](std::string why) {
      if (sqlite3_get_autocommit(db_) == 0) {
        std::string ignored;
        Exec(db_, "ROLLBACK", ignored);
      }
      Recorded failure;
      failure.error = std::move(why);
      return failure;
    };
    std::optional<Sha256> stored_image;
    {
      Statement& find = Kept("SELECT id, image_sha256 FROM diskette WHERE identity = ?");
      if (!find.ok()) return fail(ErrorOf(db_));
      find.Bind(1, d.identity);
      const int step = find.Step();
      if (step == SQLITE_ROW) {
        result.id = find.Int(0);
        stored_image = find.Digest(1);
      } else if (step != SQLITE_DONE) {
        return fail(ErrorOf(db_));
      }
      find.Reset();
    }
    // The digests of this reading's files, and of those it could not read
    // (an image kept in an archive is read without its files' contents) the
    // ones stored before, where the stored image is these very bytes: the
    // same image holds the same files, and a digest once made is not lost.
    std::vector<std::optional<Sha256>> digests;
    digests.reserve(d.files.size());
    for (const FileRecord& f : d.files) digests.push_back(f.sha256);
    const bool unread = std::any_of(digests.begin(), digests.end(),
                                    [](const std::optional<Sha256>& x) { return !x; });
    if (unread && stored_image && d.image_sha256 == stored_image) {
      Statement& old = Kept("SELECT position, name, sha256 FROM file WHERE diskette = ?");
      if (!old.ok()) return fail(ErrorOf(db_));
      old.Bind(1, result.id);
      int step = 0;
      while ((step = old.Step()) == SQLITE_ROW) {
        const std::int64_t position = old.Int(0);
        if (position < 0 || static_cast<std::uint64_t>(position) >= d.files.size()) continue;
        const auto at = static_cast<std::size_t>(position);
        if (!digests[at] && d.files[at].name == old.Text(1)) digests[at] = old.Digest(2);
      }
      old.Reset();
      if (step != SQLITE_DONE) return fail(ErrorOf(db_));
    }
    result.added = result.id == 0;
    if (result.added) {
      Statement& add = Kept(
          "INSERT INTO diskette (identity, label, volume, serial, source, member, form,"
          " cylinders, heads, sectors, sector_bytes, image_bytes, image_sha256,"
          " free_bytes, recorded_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
          " CAST(strftime('%s','now') AS INTEGER))");
      if (!add.ok()) return fail(ErrorOf(db_));
      add.Bind(1, d.identity);
      BindContents(add, d, 2);
      if (add.Step() != SQLITE_DONE) return fail(ErrorOf(db_));
      result.id = sqlite3_last_insert_rowid(db_);
    } else {
      Statement& update = Kept(
          "UPDATE diskette SET label = ?, volume = ?, serial = ?, source = ?,"
          " member = ?, form = ?, cylinders = ?, heads = ?, sectors = ?,"
          " sector_bytes = ?, image_bytes = ?, image_sha256 = ?, free_bytes = ?"
          " WHERE id = ?");
      Statement& drop = Kept("DELETE FROM file WHERE diskette = ?");
      if (!update.ok() || !drop.ok()) return fail(ErrorOf(db_));
      BindContents(update, d, 1);
      update.Bind(14, result.id);
      drop.Bind(1, result.id);
      if (update.Step() != SQLITE_DONE || drop.Step() != SQLITE_DONE) return fail(ErrorOf(db_));
    }
    // The files in statements of many rows each: the trigger that puts
    // every name in the text index runs inside one statement, whose end is
    // where the index writes what it gathered. A statement a file would
    // have it write a segment of its own for each name, and merge them.
    for (std::size_t first = 0; first < d.files.size(); first += kFilesAStatement) {
      const std::size_t rows = std::min(kFilesAStatement, d.files.size() - first);
      Statement& file = KeptFileInsert(rows);
      if (!file.ok()) return fail(ErrorOf(db_));
      for (std::size_t row = 0; row < rows; ++row) {
        const FileRecord& f = d.files[first + row];
        const int at = static_cast<int>(row) * kFileColumns;
        file.Bind(at + 1, result.id)
            .Bind(at + 2, static_cast<std::int64_t>(first + row))
            .Bind(at + 3, f.name)
            .Bind(at + 4, ExtensionOf(f.name))
            .Bind(at + 5, std::int64_t{f.size})
            .Bind(at + 6, std::int64_t{f.date})
            .Bind(at + 7, std::int64_t{f.time})
            .Bind(at + 8, std::int64_t{f.attribute})
            .Bind(at + 9, digests[first + row]);
      }
      if (file.Step() != SQLITE_DONE) return fail(ErrorOf(db_));
    }
    if (printing) {
      Statement& print =
          Kept("INSERT INTO printing (diskette, labelled_at, label, target) VALUES (?,?,?,?)");
      if (!print.ok()) return fail(ErrorOf(db_));
      print.Bind(1, result.id).Bind(2, printing->labelled_at).Bind(3, printing->label);
      print.Bind(4, printing->target);
      if (print.Step() != SQLITE_DONE) return fail(ErrorOf(db_));
    }
    if (Statement& commit = Kept("COMMIT"); !commit.ok() || commit.Step() != SQLITE_DONE) {
      return fail(ErrorOf(db_));
    }
    return result;
  }

  SearchResult Search(const SearchQuery& query) override {
    SearchResult result;
    const auto failed = [&] {
      SearchResult failure;
      failure.error = ErrorOf(db_);
      return failure;
    };
    // A file found by two of the queries is one hit; with one query there
    // is nothing to look up.
    const bool several = query.patterns.size() + (query.contains ? 1 : 0) > 1;
    std::unordered_set<std::int64_t> seen;
    // Each hit's disk and place on it, by which the hits are put in order.
    struct Place {
      std::int64_t disk;
      std::int64_t position;
      std::size_t hit;
    };
    std::vector<Place> places;
    const auto take = [&](Statement& s) {
      int step;
      while ((step = s.Step()) == SQLITE_ROW) {
        if (several && !seen.insert(s.Int(13)).second) continue;
        places.push_back({s.Int(0), s.Int(12), result.files.size()});
        result.files.push_back(ReadFileHit(s));
      }
      if (step != SQLITE_DONE) result.error = ErrorOf(db_);
    };
    for (const std::string& pattern : query.patterns) {
      std::string dos;
      for (const char c : Cp437Of(pattern)) dos.push_back(dos::DosUpperCase(c));
      // The literal part in front of the first wildcard bounds a range of
      // the name index; else a plain extension picks its files by its own
      // index; only a pattern with neither reads every name.
      const std::size_t wild = dos.find_first_of("*?");
      const std::string prefix = Cp437Text(dos.substr(0, wild));
      const std::size_t point = dos.find('.');
      const std::string extension = point == std::string::npos ? "" : dos.substr(point + 1);
      std::string sql = kFileHitColumns;
      if (!prefix.empty()) {
        sql += " WHERE f.name >= ?2 AND f.name < ?3 AND dos_match(?1, f.name)";
      } else if (extension.find_first_of("*?") == std::string::npos && point != std::string::npos) {
        sql += " WHERE f.extension = ?2 AND dos_match(?1, f.name)";
      } else {
        sql += " WHERE dos_match(?1, f.name)";
      }
      Statement s(db_, sql.c_str());
      if (!s.ok()) return failed();
      s.BindBytes(1, dos);
      if (!prefix.empty()) {
        s.Bind(2, prefix).Bind(3, RangeEnd(prefix));
      } else if (point != std::string::npos) {
        s.Bind(2, Cp437Text(extension));
      }
      take(s);
      if (dos.find_first_of("*?.") == std::string::npos && !pattern.empty()) {
        SearchWords(pattern, result);
      }
    }
    if (query.contains && !query.contains->empty()) {
      std::string text;
      for (const char c : Cp437Of(*query.contains)) text.push_back(dos::DosUpperCase(c));
      text = Cp437Text(text);
      // Three characters or more are found through the trigram index,
      // unless they hold LIKE's own wildcards; anything else needs every
      // name read. The index keeps no positions (detail='none'): asked by
      // LIKE it would fetch the name of every row that has the trigrams and
      // test it there, some ten times the cost of finding them. It is
      // asked instead for the rows that hold every trigram of the text (a
      // MATCH of those terms, which it answers from its lists alone), and
      // LIKE, on the name the hit reads anyway, drops the few whose
      // trigrams stand apart.
      std::string sql = kFileHitColumns;
      const std::string terms = TrigramTerms(text);
      const bool indexed = !terms.empty() && text.find_first_of("%_") == std::string::npos;
      if (indexed) {
        sql +=
            " WHERE f.id IN (SELECT rowid FROM file_text WHERE file_text MATCH ?2)"
            " AND f.name LIKE ?1";
        text = "%" + text + "%";
      } else {
        sql += " WHERE instr(f.name, ?1) > 0";
      }
      Statement s(db_, sql.c_str());
      if (!s.ok()) return failed();
      s.Bind(1, text);
      if (indexed) s.Bind(2, terms);
      take(s);
    }
    // By disk, then by place in its directory: the order a query of one
    // index gives, but for the disks recorded again since, whose files
    // came later.
    const auto before = [](const Place& a, const Place& b) {
      return a.disk != b.disk ? a.disk < b.disk : a.position < b.position;
    };
    if (!std::is_sorted(places.begin(), places.end(), before)) {
      std::stable_sort(places.begin(), places.end(), before);
      std::vector<FileHit> sorted;
      sorted.reserve(places.size());
      for (const Place& place : places) sorted.push_back(std::move(result.files[place.hit]));
      result.files = std::move(sorted);
    }
    return result;
  }

  std::vector<DiskSummary> Resolve(const std::string& disk, std::string& error) override {
    std::string number = disk.starts_with('#') ? disk.substr(1) : disk;
    std::vector<DiskSummary> disks;
    const bool numeric =
        !number.empty() && number.size() < 18 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    Statement s(db_, numeric ? (std::string(kDiskColumns) + "WHERE d.id = ?").c_str()
                             : (std::string(kDiskColumns) +
                                "WHERE d.label = ?1 OR d.source = ?1 OR d.identity = ?1"
                                " ORDER BY d.id")
                                   .c_str());
    if (!s.ok()) {
      error = ErrorOf(db_);
      return disks;
    }
    if (numeric) {
      s.Bind(1, std::stoll(number));
    } else {
      s.Bind(1, disk);
    }
    int step;
    while ((step = s.Step()) == SQLITE_ROW) disks.push_back(ReadDisk(s));
    if (step != SQLITE_DONE) error = ErrorOf(db_);
    return disks;
  }

  std::optional<StoredDiskette> Show(std::int64_t id, std::string& error) override {
    Statement s(db_, "SELECT * FROM diskette WHERE id = ?");
    if (!s.ok()) {
      error = ErrorOf(db_);
      return std::nullopt;
    }
    s.Bind(1, id);
    const int step = s.Step();
    if (step != SQLITE_ROW) {
      if (step != SQLITE_DONE) error = ErrorOf(db_);
      return std::nullopt;
    }
    StoredDiskette disk = ReadStored(s);
    if (!ReadFilesAndPrintings(disk, error)) return std::nullopt;
    return disk;
  }

  Duplicates FindDuplicates() override {
    Duplicates result;
    const auto failed = [&] {
      Duplicates failure;
      failure.error = ErrorOf(db_);
      return failure;
    };
    {
      Statement s(db_, (std::string(kDiskColumns) +
                        " WHERE d.image_sha256 IN (SELECT image_sha256 FROM diskette"
                        " WHERE image_sha256 IS NOT NULL GROUP BY image_sha256"
                        " HAVING count(*) > 1) ORDER BY d.image_sha256, d.id")
                           .c_str());
      if (!s.ok()) return failed();
      std::optional<Sha256> last;
      int step;
      while ((step = s.Step()) == SQLITE_ROW) {
        const std::optional<Sha256> digest = s.Digest(6);
        if (!last || digest != last) result.images.emplace_back();
        last = digest;
        result.images.back().push_back(ReadDisk(s));
      }
      if (step != SQLITE_DONE) return failed();
    }
    // Files of one content on several disks: the groups by digest that span
    // more than one disk. Files of no bytes are all alike and tell nothing.
    Statement s(db_, (std::string(kFileHitColumns) +
                      " WHERE f.size > 0 AND f.sha256 IN (SELECT sha256 FROM file"
                      " WHERE sha256 IS NOT NULL AND size > 0 GROUP BY sha256"
                      " HAVING count(DISTINCT diskette) > 1) ORDER BY f.sha256, d.id, f.position")
                         .c_str());
    if (!s.ok()) return failed();
    std::optional<Sha256> last;
    int step;
    while ((step = s.Step()) == SQLITE_ROW) {
      FileHit hit = ReadFileHit(s);
      if (!last || hit.file.sha256 != last) result.files.emplace_back();
      last = hit.file.sha256;
      result.files.back().push_back(std::move(hit));
    }
    if (step != SQLITE_DONE) result.error = ErrorOf(db_);
    return result;
  }

  std::string Export(const std::function<bool(const StoredDiskette&)>& each) override {
    std::string error;
    // One read transaction: the export is one moment of the catalogue even
    // while others write.
    if (!Exec(db_, "BEGIN", error)) return error;
    Statement s(db_, "SELECT * FROM diskette ORDER BY id");
    if (!s.ok()) error = ErrorOf(db_);
    int step = SQLITE_DONE;
    while (error.empty() && (step = s.Step()) == SQLITE_ROW) {
      StoredDiskette disk = ReadStored(s);
      if (!ReadFilesAndPrintings(disk, error)) break;
      if (!each(disk)) break;
    }
    if (error.empty() && step != SQLITE_DONE && step != SQLITE_ROW) error = ErrorOf(db_);
    std::string ignored;
    Exec(db_, "COMMIT", ignored);
    return error;
  }

  bool Forget(std::int64_t id, std::string& error) override {
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
    Statement s(db_, "DELETE FROM diskette WHERE id = ?");
    if (s.ok()) s.Bind(1, id);
    if (!s.ok() || s.Step() != SQLITE_DONE) {
      error = ErrorOf(db_);
      std::string ignored;
      Exec(db_, "ROLLBACK", ignored);
      return false;
    }
    if (sqlite3_changes(db_) == 0) {
      error = "no disk #" + std::to_string(id);
      std::string ignored;
      Exec(db_, "ROLLBACK", ignored);
      return false;
    }
    return Exec(db_, "COMMIT", error);
  }

 private:
  static std::string ReplaceAll(std::string text, const std::string& what,
                                const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
      text.replace(at, what.size(), with);
    }
    return text;
  }

  // label .. free_bytes of a diskette, from parameter first on.
  static void BindContents(Statement& s, const DisketteRecord& d, int first) {
    s.Bind(first, d.label).Bind(first + 1, d.volume);
    if (d.serial) {
      s.Bind(first + 2, std::int64_t{*d.serial});
    } else {
      s.Null(first + 2);
    }
    s.Bind(first + 3, d.source).Bind(first + 4, d.member).Bind(first + 5, d.form);
    if (d.geometry) {
      s.Bind(first + 6, std::int64_t{d.geometry->cylinders})
          .Bind(first + 7, std::int64_t{d.geometry->heads})
          .Bind(first + 8, std::int64_t{d.geometry->sectors})
          .Bind(first + 9, std::int64_t{d.geometry->sector_bytes});
    } else {
      s.Null(first + 6).Null(first + 7).Null(first + 8).Null(first + 9);
    }
    if (d.image_bytes) {
      s.Bind(first + 10, static_cast<std::int64_t>(*d.image_bytes));
    } else {
      s.Null(first + 10);
    }
    s.Bind(first + 11, d.image_sha256).Bind(first + 12, static_cast<std::int64_t>(d.free_bytes));
  }

  // A row of SELECT * FROM diskette, in the columns' order.
  static StoredDiskette ReadStored(const Statement& s) {
    StoredDiskette disk;
    disk.id = s.Int(0);
    DisketteRecord& d = disk.record;
    d.identity = s.Text(1);
    d.label = s.Text(2);
    d.volume = s.OptionalText(3);
    if (!s.IsNull(4)) d.serial = static_cast<std::uint32_t>(s.Int(4));
    d.source = s.Text(5);
    d.member = s.Text(6);
    d.form = s.Text(7);
    if (!s.IsNull(8)) {
      d.geometry = Geometry{.cylinders = static_cast<std::uint32_t>(s.Int(8)),
                            .heads = static_cast<std::uint32_t>(s.Int(9)),
                            .sectors = static_cast<std::uint32_t>(s.Int(10)),
                            .sector_bytes = static_cast<std::uint32_t>(s.Int(11))};
    }
    if (!s.IsNull(12)) d.image_bytes = static_cast<std::uint64_t>(s.Int(12));
    d.image_sha256 = s.Digest(13);
    d.free_bytes = static_cast<std::uint64_t>(s.Int(14));
    disk.recorded_at = s.Int(15);
    return disk;
  }

  bool ReadFilesAndPrintings(StoredDiskette& disk, std::string& error) {
    // Each checked as it is made: the error a failed one leaves is the
    // connection's last, which a second made after it would clear.
    Statement files(db_,
                    "SELECT name, size, date, time, attribute, sha256 FROM file"
                    " WHERE diskette = ? ORDER BY position");
    if (!files.ok()) {
      error = ErrorOf(db_);
      return false;
    }
    Statement printings(db_,
                        "SELECT labelled_at, label, target FROM printing WHERE diskette = ?"
                        " ORDER BY labelled_at, rowid");
    if (!printings.ok()) {
      error = ErrorOf(db_);
      return false;
    }
    files.Bind(1, disk.id);
    int step;
    while ((step = files.Step()) == SQLITE_ROW) {
      disk.record.files.push_back({.name = files.Text(0),
                                   .size = static_cast<std::uint32_t>(files.Int(1)),
                                   .date = static_cast<std::uint16_t>(files.Int(2)),
                                   .time = static_cast<std::uint16_t>(files.Int(3)),
                                   .attribute = static_cast<std::uint8_t>(files.Int(4)),
                                   .sha256 = files.Digest(5)});
    }
    if (step != SQLITE_DONE) {
      error = ErrorOf(db_);
      return false;
    }
    printings.Bind(1, disk.id);
    while ((step = printings.Step()) == SQLITE_ROW) {
      disk.printings.push_back({.labelled_at = printings.Int(0),
                                .label = printings.Text(1),
                                .target = printings.Text(2)});
    }
    if (step != SQLITE_DONE) {
      error = ErrorOf(db_);
      return false;
    }
    return true;
  }

  void SearchWords(const std::string& word, SearchResult& result) {
    Statement s(db_, (std::string(kDiskColumns) +
                      "WHERE d.id IN (SELECT rowid FROM diskette_words WHERE diskette_words"
                      " MATCH ?) ORDER BY d.id")
                         .c_str());
    if (!s.ok()) {
      result.error = ErrorOf(db_);
      return;
    }
    // One FTS5 string: whatever the word holds is a phrase, never syntax.
    std::string phrase(1, '"');
    phrase.append(ReplaceAll(word, "\"", "\"\"")).append(1, '"');
    s.Bind(1, phrase);
    int step;
    while ((step = s.Step()) == SQLITE_ROW) {
      DiskSummary disk = ReadDisk(s);
      const bool known = std::any_of(result.disks.begin(), result.disks.end(),
                                     [&](const DiskSummary& d) { return d.id == disk.id; });
      if (!known) result.disks.push_back(std::move(disk));
    }
    if (step != SQLITE_DONE) result.error = ErrorOf(db_);
  }

  // Record's statements, prepared once a connection and kept (a run that
  // records many diskettes prepares each once), by the address of their
  // text: each is a literal of Record's own. Reset, bindings cleared, when
  // handed out.
  Statement& Kept(const char* sql) {
    for (auto& [text, statement] : kept_) {
      if (text != sql) continue;
      if (!statement->ok()) statement = std::make_unique<Statement>(db_, sql);
      statement->Reset();
      return *statement;
    }
    kept_.emplace_back(sql, std::make_unique<Statement>(db_, sql));
    return *kept_.back().second;
  }

  // The first program to open the file while no other has it rebuilds the
  // WAL's index by reading every frame of it, and with no copying back at
  // the close it never restarts: left alone it would grow, and with it the
  // opening of every later program (past the automatic checkpoint, every
  // commit would copy all of it back as well). So once it is longer than
  // kWalKeptBytes it is copied back and emptied here, at a cost of two
  // syncs falling on one run in several, while another program holds the
  // file too it is left to whichever closes it later: the checkpoint never
  // waits.
  void ShortenWal() {
    struct stat st {};
    if (::stat((path_ + "-wal").c_str(), &st) != 0 || st.st_size <= kWalKeptBytes) return;
    sqlite3_busy_timeout(db_, 0);
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }

  // The INSERT of rows files, kept as Kept keeps the others: a diskette's
  // files take one of kFilesAStatement rows a time and one of the rest.
  Statement& KeptFileInsert(std::size_t rows) {
    std::unique_ptr<Statement>& kept = file_inserts_[rows];
    if (!kept || !kept->ok()) {
      std::string sql =
          "INSERT INTO file (diskette, position, name, extension, size, date, time,"
          " attribute, sha256) VALUES ";
      for (std::size_t row = 0; row < rows; ++row)
        sql += row == 0 ? "(?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?)";
      kept = std::make_unique<Statement>(db_, sql.c_str());
    }
    kept->Reset();
    return *kept;
  }

  sqlite3* db_;
  std::string path_;
  OpenMode mode_;
  std::vector<std::pair<const char*, std::unique_ptr<Statement>>> kept_;
  std::map<std::size_t, std::unique_ptr<Statement>> file_inserts_;
};

bool IsWal(sqlite3* db) {
  Statement s(db, "PRAGMA journal_mode");
  return s.ok() && s.Step() == SQLITE_ROW && s.Text(0) == "wal";
}

// Brings an open file to the current schema, or says why it will not.
bool Prepare(sqlite3* db, const std::string& path, OpenMode mode, std::string& error) {
  const std::string name = path + ": ";
  if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK) {
    error = name + ErrorOf(db);
    return false;
  }
  // Reading the header is the first read: a file that is no SQLite
  // database fails here, before anything is written to it. The three are
  // read in one read transaction: another program making the catalogue
  // meanwhile commits its schema and its stamp at once, and read apart they
  // could show its tables without its application id yet.
  std::string begin_error;
  const bool snapshot = Exec(db, "BEGIN", begin_error);
  const std::optional<std::int64_t> application = PragmaNumber(db, "PRAGMA application_id");
  const std::optional<std::int64_t> version = PragmaNumber(db, "PRAGMA user_version");
  const std::optional<std::int64_t> tables = PragmaNumber(db, "SELECT count(*) FROM sqlite_schema");
  // After a failed read the transaction is left to the closing of the
  // file, so that the read's error stays the one the caller looks at.
  if (snapshot && application && version && tables) Exec(db, "COMMIT", begin_error);
  if (!application || !version || !tables) {
    // A file that cannot be read (a full disk, a read-only folder without
    // the WAL's index) is not thereby another program's.
    const int code = sqlite3_errcode(db) & 0xFF;
    error = code == SQLITE_NOTADB || code == SQLITE_CORRUPT
                ? name + "not a Quentaro catalogue (" + ErrorOf(db) + ")"
                : name + ErrorOf(db);
    return false;
  }
  const bool empty = *tables == 0 && *version == 0 && *application == 0;
  if (!empty && *application != kApplicationId) {
    error =
        name + "not a Quentaro catalogue (an SQLite database of another program); left as it is";
    return false;
  }
  if (*version > kSchemaVersion) {
    error = name + "a catalogue of a newer Quentaro (schema " + std::to_string(*version) +
            ", this one knows " + std::to_string(kSchemaVersion) + "); left as it is";
    return false;
  }
  if (mode == OpenMode::kReadOnly) {
    if (*version < kSchemaVersion) {
      error = name + (empty ? "no catalogue yet"
                            : "a catalogue of an older schema; open it to write once");
      return false;
    }
    return true;
  }
  // Changing the journal mode takes the file alone and answers "busy" at
  // once, without the busy handler, while another program has it open:
  // it is tried again for the busy timeout. Once in WAL a file stays so.
  const auto started = std::chrono::steady_clock::now();
  while (!IsWal(db) && !Exec(db, "PRAGMA journal_mode = WAL", error)) {
    if (sqlite3_errcode(db) != SQLITE_BUSY && sqlite3_errcode(db) != SQLITE_LOCKED) {
      error = name + error;
      return false;
    }
    if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kBusyTimeoutMs)) {
      error = name + error;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // In WAL a commit that is not synced at once still leaves the file whole
  // after a crash or a kill (the diskette is in, or it is not); only a
  // power cut may take back the last few, and each costs no sync of its own.
  // The journal of a statement inside the diskette's transaction (that of
  // its files, which may be undone alone) is kept in memory, not in a file
  // of its own made, written and removed in /var/tmp for every diskette.
  if (!Exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY",
            error)) {
    error = name + error;
    return false;
  }
  // The last program to close the file would copy the WAL back and sync
  // both files (four syncs and an unlink: about 25 ms on a disk, twice the
  // labelling of one image). The WAL is kept instead, and emptied at the
  // close only once it is longer than kWalKeptBytes (ShortenWal).
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (*version == kSchemaVersion) return true;
  // Every step up and the new version number in one transaction: a file is
  // at one version or the next, never between.
  if (!Exec(db, "BEGIN IMMEDIATE", error)) {
    error = name + error;
    return false;
  }
  // Another program may have brought it up while this one waited.
  const std::int64_t now = PragmaNumber(db, "PRAGMA user_version").value_or(*version);
  for (std::int64_t v = now; v < kSchemaVersion; ++v) {
    if (!Exec(db, kMigrations[v], error)) {
      std::string ignored;
      Exec(db, "ROLLBACK", ignored);
      error = name + "cannot bring the catalogue to schema " + std::to_string(v + 1) + ": " + error;
      return false;
    }
  }
  const std::string stamp = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                            "; COMMIT";
  if (!Exec(db, stamp.c_str(), error)) {
    std::string ignored;
    Exec(db, "ROLLBACK", ignored);
    error = name + error;
    return false;
  }
  return true;
}

}  // namespace

int CatalogueSchemaVersion() { return kSchemaVersion; }

Opened OpenCatalogue(const std::string& path, OpenMode mode) {
  const int flags = mode == OpenMode::kReadOnly ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // While another program makes the file or switches it to WAL, its first
  // reads answer "locked" at once, past the busy handler: the opening is
  // tried again for as long as a busy writer is waited for.
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      Opened opened{.catalogue = nullptr,
                    .error = path + ": " + (db != nullptr ? ErrorOf(db) : "out of memory")};
      sqlite3_close_v2(db);
      return opened;
    }
    std::string error;
    if (Prepare(db, path, mode, error)) {
      if (sqlite3_create_function(db, "dos_match", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                  DosMatch, nullptr, nullptr) != SQLITE_OK) {
        Opened opened{.catalogue = nullptr, .error = path + ": " + ErrorOf(db)};
        sqlite3_close_v2(db);
        return opened;
      }
      return {.catalogue = std::make_unique<SqliteCatalogue>(db, path, mode), .error = {}};
    }
    const int code = sqlite3_errcode(db) & 0xFF;
    sqlite3_close_v2(db);
    const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    if (!busy ||
        std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kBusyTimeoutMs)) {
      return {.catalogue = nullptr, .error = error};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quentaro::catalogue
