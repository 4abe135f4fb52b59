// The catalogue of labelled diskettes: what each diskette held when it was
// labelled, and every printing of its labels, kept so that a user can ask
// which disk holds a file and which disks are the same. This header is the
// one interface the programs see; the SQLite file behind it (or a shared
// catalogue on a server, later) is the implementation's business, and no
// caller writes SQL. Nothing here throws: every failure comes back as text
// the caller shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quentaro::catalogue {

using Sha256 = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal, 64 digits.
std::string ToHex(const Sha256& digest);

struct Geometry {
  std::uint32_t cylinders = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectors = 0;  // a track
  std::uint32_t sector_bytes = 0;
};

// One file of the diskette's top directory. The name is the 8.3 name in
// capitals, as UTF-8 of its code page 437 bytes (every byte but zero has
// its own character, so the bytes can be had back).
struct FileRecord {
  std::string name;
  std::uint32_t size = 0;
  std::uint16_t date = 0;  // DOS date and time words
  std::uint16_t time = 0;
  std::uint8_t attribute = 0;
  std::optional<Sha256> sha256;  // nothing when the contents could not be read
};

// What a diskette held. identity says which stored diskette it is: the same
// identity recorded again is a new printing of the same diskette (see
// diskette_reading.h for how it is made).
struct DisketteRecord {
  std::string identity;
  std::string label;                  // the label's name, as printed
  std::optional<std::string> volume;  // the volume label, UTF-8 of code page 437
  std::optional<std::uint32_t> serial;
  std::string source;  // the path given
  std::string member;  // the image's name in an archive, or empty
  std::string form;    // "raw image", "ImageDisk in a zip archive", "folder", ...
  std::optional<Geometry> geometry;
  std::optional<std::uint64_t> image_bytes;  // none for a folder
  std::optional<Sha256> image_sha256;        // the whole image's bytes; none for a folder
  std::uint64_t free_bytes = 0;
  std::vector<FileRecord> files;
};

// One printing of a diskette's labels.
struct Printing {
  std::int64_t labelled_at = 0;  // seconds since 1970, UTC
  std::string label;             // the name the labels carried
  std::string target;            // where they went: "pdf:labels.pdf", "cups:office", ...
};

struct StoredDiskette {
  std::int64_t id = 0;
  std::int64_t recorded_at = 0;  // when the catalogue first saw it
  DisketteRecord record;
  std::vector<Printing> printings;
};

// A diskette in a list: enough to find it on the shelf.
struct DiskSummary {
  std::int64_t id = 0;
  std::string label;
  std::optional<std::string> volume;
  std::string source;
  std::string member;
  std::int64_t printings = 0;
};

// A file that answered a search, with the disk it is on.
struct FileHit {
  DiskSummary disk;
  FileRecord file;
};

struct SearchQuery {
  // DOS wildcards on the file names ("*.EXE", "WP*.*", "README"), and,
  // for a pattern without "*", "?" or ".", the words of the label and
  // volume names as well.
  std::vector<std::string> patterns;
  // File names that hold this text anywhere.
  std::optional<std::string> contains;
};

struct SearchResult {
  std::vector<FileHit> files;      // by disk, then by place in its directory
  std::vector<DiskSummary> disks;  // disks whose label or volume has a word sought
  std::string error;
};

struct Duplicates {
  // Diskettes recorded from different sources whose images are the same
  // bytes, each group the disks of one image.
  std::vector<std::vector<DiskSummary>> images;
  // Files of the same contents found on more than one disk, each group one
  // content's copies.
  std::vector<std::vector<FileHit>> files;
  std::string error;
};

class Catalogue {
 public:
  virtual ~Catalogue() = default;

  // Records a diskette in one transaction, with a printing when there is
  // one (nothing: recorded without printing). A diskette already stored by
  // this identity keeps its id and has its contents brought up to date.
  // Answers the disk's id, or an error text and nothing changed.
  struct Recorded {
    std::int64_t id = 0;
    bool added = false;  // a diskette new to the catalogue
    std::string error;
  };
  virtual Recorded Record(const DisketteRecord& diskette,
                          const std::optional<Printing>& printing) = 0;

  virtual SearchResult Search(const SearchQuery& query) = 0;

  // The disks a user's word names: its number ("12" or "#12"), else every
  // disk whose label or source is that text.
  virtual std::vector<DiskSummary> Resolve(const std::string& disk, std::string& error) = 0;

  // One disk whole; nothing when there is none by that id.
  virtual std::optional<StoredDiskette> Show(std::int64_t id, std::string& error) = 0;

  virtual Duplicates FindDuplicates() = 0;

  // Calls each with every disk in the order of their ids; stops when it
  // answers false. Answers an error text, empty on success.
  virtual std::string Export(const std::function<bool(const StoredDiskette&)>& each) = 0;

  // Removes a disk, its files and printings; false with error when it fails.
  virtual bool Forget(std::int64_t id, std::string& error) = 0;
};

enum class OpenMode {
  kReadWrite,  // made when missing, brought to the current schema
  kReadOnly,   // never written; a missing file is an error
};

struct Opened {
  std::unique_ptr<Catalogue> catalogue;
  std::string error;  // why not, for the user: "FILE: not a Quentaro catalogue"
};

// Opens the SQLite catalogue at path. A file that is not a catalogue, or one
// of a newer schema than this program knows, is refused and never changed.
Opened OpenCatalogue(const std::string& path, OpenMode mode);

// The schema this program writes (PRAGMA user_version).
int CatalogueSchemaVersion();

}  // namespace quentaro::catalogue
