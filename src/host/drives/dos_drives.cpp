/*
 * Runs one directory search at a time over two optional drive sources. FindFirst reads the root
 * directory once and keeps the matching entries in found_; Fill writes one of them into the
 * transfer area, and FindNext steps through the kept list without touching the drive again.
 * FindNext therefore depends on an earlier successful FindFirst and otherwise finds an empty list.
 * Free space is asked of the source directly, and both kinds of read record their outcome in
 * problems_.
 */
#include "host/drives/dos_drives.h"

#include <algorithm>

#include "dos/dos_pattern.h"
#include "dos/little_endian.h"

namespace quentaro::host {

namespace {

// Where the reserved first 21 bytes of the transfer area keep the search
// state, laid out as DOS lays it out: drive, pattern, attribute, entry. The
// answer's own fields are the search record's (platform.h).
constexpr std::size_t kDtaDrive = 0;
// The pattern's 11 bytes fill offsets 1 to 11 and end right before the attribute at 12.
constexpr std::size_t kDtaPattern = 1;
constexpr std::size_t kDtaSearchAttribute = 12;
constexpr std::size_t kDtaEntrySlot = 13;
constexpr std::size_t kDtaNameBytes = 13;  // 12 characters and the zero
constexpr std::size_t kMaxNameLength = 12;

std::unique_ptr<DriveSource> SourceFor(const std::optional<std::string>& path) {
  return path ? OpenDriveSource(*path) : nullptr;
}

}  // namespace

DosDrives::DosDrives(std::unique_ptr<DriveSource> drive_a, std::unique_ptr<DriveSource> drive_b)
    : drives_{std::move(drive_a), std::move(drive_b)} {}

DosDrives::DosDrives(const std::optional<std::string>& path_a,
                     const std::optional<std::string>& path_b)
    : DosDrives(SourceFor(path_a), SourceFor(path_b)) {}

DriveSource* DosDrives::Source(int drive) const {
  // Drive 1 maps to slot 0 and drive 2 to slot 1. Any other number gives null, just like a drive
  // without a source, so callers that have checked for null may index problems_ with drive - 1.
  if (drive < 1 || drive > static_cast<int>(drives_.size())) return nullptr;
  return drives_[static_cast<std::size_t>(drive - 1)].get();
}

int DosDrives::FindFirst(std::string_view pattern, std::uint8_t attribute) {
  // Cleared before the first check, so a call that fails also ends the previous search, and
  // FindNext then reports no more files instead of old entries.
  found_.clear();
  found_slots_.clear();
  next_ = 0;

  // The pattern ends at its first zero byte; without one, find returns npos and substr keeps the
  // whole text.
  pattern = pattern.substr(0, pattern.find('\0'));
  if (pattern.size() < 2 || pattern[1] != ':') return dos::kDosPathNotFound;
  const char letter = dos::DosUpperCase(pattern[0]);
  if (letter != 'A' && letter != 'B') return dos::kDosPathNotFound;
  const int drive = letter - 'A' + 1;
  std::string_view spec = pattern.substr(2);
  if (!spec.empty() && (spec[0] == '\\' || spec[0] == '/')) spec.remove_prefix(1);
  // Only the root folder is ever searched; a path into a sub-folder is
  // answered as DOS answers a path that is not there.
  if (spec.find_first_of("\\/") != std::string_view::npos) return dos::kDosPathNotFound;

  DriveSource* source = Source(drive);
  if (source == nullptr) return dos::kDosPathNotFound;
  std::optional<std::vector<dos::DirEntry>> entries = source->ReadDirectory();
  // A read that works stores an empty text, so the reason for an earlier failure does not linger.
  problems_[static_cast<std::size_t>(drive - 1)] = entries ? "" : source->LastProblem();
  if (!entries) return dos::kDosPathNotFound;

  // The index counts entries that are skipped too: if only the third one matches, its slot is 2.
  // Slots are capped at 65535 because the transfer area stores them in 16 bits. found_ and
  // found_slots_ must grow together, since Fill reads both at the same index.
  for (std::size_t i = 0; i < entries->size(); ++i) {
    dos::DirEntry& e = (*entries)[i];
    if (dos::SearchAdmits(attribute, e.attribute) && dos::MatchesPattern(spec, e.name)) {
      found_.push_back(std::move(e));
      found_slots_.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(i, 0xFFFF)));
    }
  }
  if (found_.empty()) return dos::kDosFileNotFound;

  // Set only once there is a match, before Fill copies these fields into the transfer area.
  search_drive_ = drive;
  search_attribute_ = attribute;
  const dos::NameField field = dos::ToNameField(spec);
  search_field_.assign(field.begin(), field.end());
  Fill(next_++);
  return 0;
}

int DosDrives::FindNext() {
  if (next_ >= found_.size()) return dos::kDosNoMoreFiles;
  Fill(next_++);
  return 0;
}

void DosDrives::Fill(std::size_t index) {
  const dos::DirEntry& e = found_[index];
  // Zeroing everything first also ends the name: at most 12 characters go into its 13 bytes, so
  // "README.TXT" leaves three zeros behind it.
  dta_.fill(0);
  dta_[kDtaDrive] = static_cast<std::uint8_t>(search_drive_);
  std::copy(search_field_.begin(), search_field_.end(), dta_.begin() + kDtaPattern);
  dta_[kDtaSearchAttribute] = search_attribute_;
  dos::PutLe16(dta_, kDtaEntrySlot, found_slots_[index]);
  dta_[dos::kSearchAttributeOffset] = e.attribute;
  dos::PutLe16(dta_, dos::kSearchTimeOffset, e.time);
  dos::PutLe16(dta_, dos::kSearchDateOffset, e.date);
  dos::PutLe32(dta_, dos::kSearchSizeOffset, e.size);
  const std::size_t length = std::min(e.name.size(), kMaxNameLength);
  static_assert(dos::kSearchNameOffset + kDtaNameBytes == dos::kSearchRecordBytes);
  std::copy_n(e.name.begin(), length, dta_.begin() + dos::kSearchNameOffset);
}

std::optional<std::uint64_t> DosDrives::DiskFreeBytes(int drive) {
  DriveSource* source = Source(drive);
  if (source == nullptr) return std::nullopt;
  std::optional<std::uint64_t> bytes = source->FreeBytes();
  problems_[static_cast<std::size_t>(drive - 1)] = bytes ? "" : source->LastProblem();
  return bytes;
}

std::string DosDrives::LastProblem(int drive) const {
  if (drive < 1 || drive > static_cast<int>(problems_.size())) return {};
  return problems_[static_cast<std::size_t>(drive - 1)];
}

}  // namespace quentaro::host
