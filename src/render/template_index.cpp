#include "render/template_index.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quentaro::render {

namespace {

// The file begins with these bytes, then the sizes and the checksum of the
// table (the header below); a change of the layout changes the last digit.
constexpr std::string_view kMagic = "QTPLIDX1";
constexpr std::size_t kHeaderBytes = 32;
// Bounds on what is read back: the index of the whole installed database
// is well under a megabyte, so anything near these is no index of ours.
constexpr std::uint64_t kMaxTableBytes = 16u << 20;
constexpr std::uint64_t kMaxRecordsBytes = 256u << 20;
constexpr std::uint32_t kMaxCount = 1u << 20;

// Eight bytes, the first the lowest.
std::uint64_t LittleEndian64(const char* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// Catches a damaged or cut-short index: FNV-1a's step over eight bytes at
// a time, with a shift that brings the high bits down. Each step is one to
// one in its state, so a change of any one word always changes the sum.
// The index is no defence against someone who may write the user's cache
// anyway.
std::uint64_t Checksum(std::string_view bytes) {
  constexpr std::uint64_t kPrime = 0x100000001b3u;
  std::uint64_t hash = 0xcbf29ce484222325u;
  std::size_t at = 0;
  for (; bytes.size() - at >= 8; at += 8) {
    hash = (hash ^ LittleEndian64(bytes.data() + at)) * kPrime;
    hash ^= hash >> 29;
  }
  for (; at < bytes.size(); ++at) {
    hash = (hash ^ static_cast<std::uint8_t>(bytes[at])) * kPrime;
    hash ^= hash >> 29;
  }
  return hash;
}

std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

// --- little-endian encoding --------------------------------------------------

class Encoder {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
  void F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }
  void Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_.append(text);
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what Encoder wrote; every read past the end fails the decoder for
// good (ok() false) and gives zeros.
class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t U8() {
    if (at_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::uint32_t U32() {
    if (!Has(4)) return 0;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      v |= std::uint32_t{static_cast<std::uint8_t>(bytes_[at_ + i])} << (8 * i);
    }
    at_ += 4;
    return v;
  }
  std::uint64_t U64() {
    if (!Has(8)) return 0;
    const std::uint64_t v = LittleEndian64(bytes_.data() + at_);
    at_ += 8;
    return v;
  }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  double F64() { return std::bit_cast<double>(U64()); }
  std::string Text() { return std::string(View()); }
  // A text, as a view into the bytes decoded.
  std::string_view View() {
    const std::uint32_t size = U32();
    if (!ok_ || size > bytes_.size() - at_) {
      ok_ = false;
      return {};
    }
    const std::string_view text = bytes_.substr(at_, size);
    at_ += size;
    return text;
  }
  // A count of items of at least min_bytes each that the rest can hold.
  std::uint32_t Count(std::size_t min_bytes) {
    const std::uint32_t n = U32();
    if (n > kMaxCount || n * min_bytes > bytes_.size() - std::min(at_, bytes_.size())) ok_ = false;
    return ok_ ? n : 0;
  }
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }

 private:
  // Whether n more bytes are there; the decoder fails for good otherwise.
  bool Has(std::size_t n) {
    if (ok_ && bytes_.size() - at_ >= n) return true;
    ok_ = false;
    return false;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// --- what the index is checked against -------------------------------------

// A file or folder as stat(2) sees it (through links): any change of its
// contents moves its modification or change time, a file put in its place
// has another inode, and a folder's times move when an entry comes or goes.
struct Stamp {
  std::string path;
  std::int32_t error = 0;  // errno of the stat, 0 when it succeeded
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
  Stamp stamp;
  stamp.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    stamp.error = errno;
    return stamp;
  }
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mode = st.st_mode;
  stamp.modified_s = st.st_mtim.tv_sec;
  stamp.modified_ns = st.st_mtim.tv_nsec;
  stamp.changed_s = st.st_ctim.tv_sec;
  stamp.changed_ns = st.st_ctim.tv_nsec;
  return stamp;
}

// The folders themselves, then every file the database is read from.
std::vector<Stamp> DatabaseStamps(const std::vector<std::string>& folders) {
  const std::vector<std::string> files = TemplateDatabaseFiles(folders);
  std::vector<Stamp> stamps;
  stamps.reserve(folders.size() + files.size());
  for (const std::string& folder : folders) stamps.push_back(StampOf(folder));
  for (const std::string& file : files) stamps.push_back(StampOf(file));
  return stamps;
}

// Whether a change made to any of them from now on is sure to move a time:
// a file changed later in the same tick of the clock the kernel stamps files
// with would keep the time it has, so nothing stamped in this tick (or in
// the future) is trusted.
bool SettledBefore(const std::vector<Stamp>& stamps, const timespec& now) {
  auto before = [&](std::int64_t s, std::int64_t ns) {
    return s < now.tv_sec || (s == now.tv_sec && ns < now.tv_nsec);
  };
  for (const Stamp& stamp : stamps) {
    if (stamp.error != 0) continue;
    if (!before(stamp.modified_s, stamp.modified_ns) || !before(stamp.changed_s, stamp.changed_ns))
      return false;
  }
  return true;
}

void EncodeStamp(Encoder& out, const Stamp& s) {
  out.Text(s.path);
  out.U32(static_cast<std::uint32_t>(s.error));
  out.U64(s.device);
  out.U64(s.inode);
  out.U64(s.size);
  out.U32(s.mode);
  out.I64(s.modified_s);
  out.I64(s.modified_ns);
  out.I64(s.changed_s);
  out.I64(s.changed_ns);
}

Stamp DecodeStamp(Decoder& in) {
  Stamp s;
  s.path = in.Text();
  s.error = static_cast<std::int32_t>(in.U32());
  s.device = in.U64();
  s.inode = in.U64();
  s.size = in.U64();
  s.mode = in.U32();
  s.modified_s = in.I64();
  s.modified_ns = in.I64();
  s.changed_s = in.I64();
  s.changed_ns = in.I64();
  return s;
}

// The GNU build id of the object this code was linked into: an index is
// read only by the build that wrote it, since another build may read the
// database differently. Empty when the object has none.
std::string CodeBuildId() {
  struct Search {
    std::uintptr_t address;
    std::string id;
  } search{reinterpret_cast<std::uintptr_t>(&CodeBuildId), {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        bool holds = false;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (ph.p_type == PT_LOAD && s->address >= start && s->address - start < ph.p_memsz)
            holds = true;
        }
        if (!holds) return 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          // The loader gives where the object lies as a number.
          // NOLINTNEXTLINE(performance-no-int-to-ptr)
          const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
          std::size_t offset = 0;
          // Each note: its header, then its name and its data, each padded
          // to four bytes (ELF's note section layout).
          while (offset + sizeof(ElfW(Nhdr)) <= ph.p_memsz) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at + offset, sizeof note);
            const std::size_t name_at = offset + sizeof note;
            const std::size_t desc_at = name_at + ((note.n_namesz + 3u) & ~3u);
            const std::size_t next = desc_at + ((note.n_descsz + 3u) & ~3u);
            if (next > ph.p_memsz) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(at + name_at, "GNU", 4) == 0) {
              s->id.assign(reinterpret_cast<const char*>(at + desc_at), note.n_descsz);
              return 1;
            }
            offset = next;
          }
        }
        return 1;
      },
      &search);
  return search.id;
}

const std::string& BuildId() {
  static const std::string kId = CodeBuildId();
  return kId;
}

// --- the index's contents ---------------------------------------------------

void EncodeTemplate(Encoder& out, const LabelTemplate& t) {
  out.Text(t.description);
  out.Text(t.paper);
  out.F64(t.page_width_in);
  out.F64(t.page_height_in);
  out.U8(static_cast<std::uint8_t>(t.shape.kind));
  out.F64(t.shape.width_in);
  out.F64(t.shape.height_in);
  out.F64(t.shape.corner_in);
  out.F64(t.shape.radius_in);
  out.F64(t.shape.hole_in);
  out.F64(t.shape.margin_in);
  out.U32(static_cast<std::uint32_t>(t.origins.size()));
  for (const LabelOrigin& o : t.origins) {
    out.F64(o.x_in);
    out.F64(o.y_in);
  }
  out.Text(t.file);
}

bool DecodeTemplate(std::string_view bytes, LabelTemplate& t) {
  Decoder in(bytes);
  t.description = in.Text();
  t.paper = in.Text();
  t.page_width_in = in.F64();
  t.page_height_in = in.F64();
  const std::uint8_t kind = in.U8();
  if (kind > static_cast<std::uint8_t>(LabelShapeKind::kCd)) return false;
  t.shape.kind = static_cast<LabelShapeKind>(kind);
  t.shape.width_in = in.F64();
  t.shape.height_in = in.F64();
  t.shape.corner_in = in.F64();
  t.shape.radius_in = in.F64();
  t.shape.hole_in = in.F64();
  t.shape.margin_in = in.F64();
  const std::uint32_t origins = in.Count(16);
  t.origins.resize(origins);
  for (LabelOrigin& o : t.origins) {
    o.x_in = in.F64();
    o.y_in = in.F64();
  }
  t.file = in.Text();
  return in.ok() && in.at_end();
}

// The header, the table (what the index was made from, and every
// template's name with where its record lies) and the records.
std::string EncodeIndex(const std::vector<std::string>& folders, const std::vector<Stamp>& stamps,
                        const TemplateCatalogue& catalogue) {
  Encoder records;
  Encoder table;
  table.Text(BuildId());
  table.U32(static_cast<std::uint32_t>(folders.size()));
  for (const std::string& folder : folders) table.Text(folder);
  table.U32(static_cast<std::uint32_t>(stamps.size()));
  for (const Stamp& stamp : stamps) EncodeStamp(table, stamp);
  table.U32(static_cast<std::uint32_t>(catalogue.templates.size()));
  for (const LabelTemplate& t : catalogue.templates) {
    const std::size_t at = records.bytes().size();
    EncodeTemplate(records, t);
    const std::string_view record = std::string_view(records.bytes()).substr(at);
    table.Text(t.brand);
    table.Text(t.part);
    table.U64(at);
    table.U64(record.size());
    table.U64(Checksum(record));
  }
  Encoder file;
  file.bytes().append(kMagic);
  file.U64(table.bytes().size());
  file.U64(Checksum(table.bytes()));
  file.U64(records.bytes().size());
  file.bytes() += table.bytes();
  file.bytes() += records.bytes();
  return std::move(file.bytes());
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

bool ReadAt(int fd, std::string& out, std::size_t size, std::uint64_t offset) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The answer of a matching index at path: nothing when there is none, it
// is damaged, was made by another build, for other folders, or from files
// that have changed since.
std::optional<IndexedLookup> ReadIndex(const std::string& path,
                                       const std::vector<std::string>& folders,
                                       std::string_view name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const FdCloser closer{fd};
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size < static_cast<off_t>(kHeaderBytes)) {
    return std::nullopt;
  }
  std::string header;
  if (!ReadAt(fd, header, kHeaderBytes, 0) || !header.starts_with(kMagic)) return std::nullopt;
  Decoder sizes(std::string_view(header).substr(kMagic.size()));
  const std::uint64_t table_bytes = sizes.U64();
  const std::uint64_t table_sum = sizes.U64();
  const std::uint64_t records_bytes = sizes.U64();
  if (table_bytes > kMaxTableBytes || records_bytes > kMaxRecordsBytes ||
      static_cast<std::uint64_t>(st.st_size) != kHeaderBytes + table_bytes + records_bytes) {
    return std::nullopt;
  }
  std::string table;
  if (!ReadAt(fd, table, table_bytes, kHeaderBytes) || Checksum(table) != table_sum) {
    return std::nullopt;
  }
  Decoder in(table);
  if (in.Text() != BuildId()) return std::nullopt;
  const std::uint32_t folder_count = in.Count(4);
  if (folder_count != folders.size()) return std::nullopt;
  for (const std::string& folder : folders) {
    if (in.Text() != folder) return std::nullopt;
  }
  const std::uint32_t stamp_count = in.Count(4);
  for (std::uint32_t i = 0; i < stamp_count && in.ok(); ++i) {
    const Stamp stored = DecodeStamp(in);
    if (!in.ok() || StampOf(stored.path) != stored) return std::nullopt;
  }
  struct Where {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t sum;
  };
  // Names only, for the choice FindTemplate would make in the whole
  // catalogue; the one chosen is then read from its record.
  std::vector<TemplateName> names;
  std::vector<Where> records;
  const std::uint32_t template_count = in.Count(32);
  names.resize(template_count);
  records.resize(template_count);
  for (std::uint32_t i = 0; i < template_count; ++i) {
    names[i].brand = in.View();
    names[i].part = in.View();
    records[i] = {in.U64(), in.U64(), in.U64()};
    if (records[i].offset > records_bytes || records[i].size > records_bytes - records[i].offset)
      return std::nullopt;
  }
  if (!in.ok() || !in.at_end()) return std::nullopt;

  IndexedLookup lookup;
  lookup.use = TemplateIndexUse::kRead;
  const std::optional<std::size_t> found = FindTemplateName(names, name, lookup.why_not);
  if (!found) return lookup;
  const Where& where = records[*found];
  std::string record;
  if (!ReadAt(fd, record, where.size, kHeaderBytes + table_bytes + where.offset) ||
      Checksum(record) != where.sum) {
    return std::nullopt;
  }
  LabelTemplate entry;
  entry.brand = names[*found].brand;
  entry.part = names[*found].part;
  if (!DecodeTemplate(record, entry)) return std::nullopt;
  lookup.found = std::move(entry);
  return lookup;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder made (with its parent, the cache itself, when that is
// missing), for the user alone as the cache's folders are.
bool MakeFolder(const std::string& folder) {
  const std::size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = folder.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

IndexedLookup FromFiles(const std::vector<std::string>& folders, std::string_view name) {
  IndexedLookup lookup;
  lookup.found = FindTemplateInFiles(folders, name, lookup.why_not);
  return lookup;
}

}  // namespace

std::string TemplateIndexFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/quentaro";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/quentaro";
  return {};
}

std::string TemplateIndexPath(const std::vector<std::string>& folders,
                              const std::string& index_folder) {
  // One index for each set of folders, so that runs with other folders keep
  // theirs side by side; another build of this code replaces it (the build
  // is checked inside), so an upgrade leaves no stale index behind.
  std::string identity;
  for (const std::string& folder : folders) identity += folder + '\0';
  return index_folder + "/templates-" + Hex(Checksum(identity)) + ".index";
}

IndexedLookup FindTemplateIndexed(const std::vector<std::string>& folders, std::string_view name,
                                  const std::string& index_folder) {
  if (index_folder.empty() || BuildId().empty()) return FromFiles(folders, name);
  const std::string path = TemplateIndexPath(folders, index_folder);
  if (std::optional<IndexedLookup> indexed = ReadIndex(path, folders, name)) return *indexed;

  // A new index is made only of files that cannot change unseen from here
  // on, and only where it can be written; otherwise the lookup that parses
  // only the files that may hold the name costs least.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::vector<Stamp> stamps = DatabaseStamps(folders);
  if (!SettledBefore(stamps, now) || !MakeFolder(index_folder)) return FromFiles(folders, name);
  std::string temporary = index_folder + "/.templates-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return FromFiles(folders, name);
  FdCloser closer{fd};

  IndexedLookup lookup;
  const TemplateCatalogue catalogue = LoadTemplates(folders);
  if (const LabelTemplate* found = FindTemplate(catalogue, name, lookup.why_not)) {
    lookup.found = *found;
  }
  // The index is put in place whole or not at all, and only when no file
  // changed while the database was read.
  const bool written = WriteAll(fd, EncodeIndex(folders, stamps, catalogue));
  closer.fd = -1;
  const bool closed = ::close(fd) == 0;
  if (written && closed && DatabaseStamps(folders) == stamps &&
      ::rename(temporary.c_str(), path.c_str()) == 0) {
    lookup.use = TemplateIndexUse::kWritten;
  } else {
    ::unlink(temporary.c_str());
  }
  return lookup;
}

}  // namespace quentaro::render
