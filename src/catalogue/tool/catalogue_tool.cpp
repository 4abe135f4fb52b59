// quentaro-catalogue: asks the catalogue of labelled diskettes which disk
// holds a file, which disks are the same, and what a disk held; records
// diskettes without printing them; exports and forgets. It reads sources as
// quentaro-label does (bulk/source_list.h) and talks to the catalogue only
// through its interface.
#include "catalogue/tool/catalogue_tool.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "bulk/catalogue_recording.h"
#include "bulk/source_list.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_json.h"
#include "catalogue/catalogue_location.h"
#include "catalogue/diskette_reading.h"

namespace quentaro::catalogue {

namespace {

// Parse lets kCsv through for search, show and export only, so the other commands test for kJson
// alone. Export has no human form and answers kHuman as JSON.
enum class Format { kHuman, kJson, kCsv };

// Filled by Parse and fit for use only when Parse returned no error, since a refused command line
// can leave it half filled.
struct Options {
  CatalogueChoice choice;
  Format format = Format::kHuman;
  std::string command;
  std::vector<std::string> args;
  // Absent and empty differ: "--contains=" sets an empty text, which counts as given and lets
  // search go without a PATTERN.
  std::optional<std::string> contains;
};

// Quotes a field only when a comma, a quote or a line break would upset the row; inside quotes
// each quote is doubled. So 5" disk becomes "5"" disk", while WORK passes unchanged.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string DiskLine(const DiskSummary& d) {
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  std::string line = "#" + std::to_string(d.id) + "  " + d.label;
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
  if (d.volume) line += "  (volume " + *d.volume + ")";
  line += "  " + d.source;
  if (!d.member.empty()) line += " (" + d.member + ")";
  return line;
}

// A disk without a volume name gives null, distinct from an empty name, while member is a string
// even when there is none. Each text goes through JsonString, so the pieces can be joined as they
// are.
std::string DiskJson(const DiskSummary& d) {
  return "{\"disk\":" + std::to_string(d.id) + ",\"label\":" + JsonString(d.label) +
         ",\"volume\":" + (d.volume ? JsonString(*d.volume) : "null") +
         ",\"source\":" + JsonString(d.source) + ",\"member\":" + JsonString(d.member) +
         ",\"printings\":" + std::to_string(d.printings) + "}";
}

// What the search's lines are gathered to before they are written.
constexpr std::size_t kWriteBlock = 64 * 1024;

// Fifteen columns, ten for the disk and five for the file. CsvRows writes its fields in this same
// order by hand, so a column added here must be added there, in the row of an empty disk too.
constexpr const char* kCsvHeader =
    "disk,label,volume,serial,source,member,form,image_bytes,image_sha256,free_bytes,file,size,"
    "modified,attribute,sha256\n";

// One row for each file, with the disk's fields repeated on each. CSV has no null, so an absent
// volume, serial, image size or hash becomes an empty field, and an absent volume looks like an
// empty one.
void CsvRows(const StoredDiskette& s, std::ostream& out) {
  const DisketteRecord& d = s.record;
  // The ten disk fields are built once for all rows. The text ends in a comma, so whatever follows
  // starts at the file column.
  const std::string disk =
      std::to_string(s.id) + "," + CsvField(d.label) + "," + CsvField(d.volume.value_or("")) + "," +
      (d.serial ? std::to_string(*d.serial) : "") + "," + CsvField(d.source) + "," +
      CsvField(d.member) + "," + CsvField(d.form) + "," +
      (d.image_bytes ? std::to_string(*d.image_bytes) : "") + "," +
      (d.image_sha256 ? ToHex(*d.image_sha256) : "") + "," + std::to_string(d.free_bytes) + ",";
  // A disk without files still gets a row, or it would vanish from the table. After the prefix's
  // closing comma, four more commas make the five empty file fields.
  if (d.files.empty()) out << disk << ",,,,\n";
  for (const FileRecord& f : d.files) {
    // The attribute is turned into an int because a stream prints a byte-wide type as a character,
    // not as a number.
    out << disk << CsvField(f.name) << "," << f.size << "," << DosDateText(f.date, f.time) << ","
        << int{f.attribute} << "," << (f.sha256 ? ToHex(*f.sha256) : "") << "\n";
  }
}

// Parses the command line; an error text for a bad one.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& options) {
  // Options may stand before, between or after the words. Of --json and --csv the later one wins.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Reads both --flag=VALUE and --flag VALUE. The second form steps the loop's own i, so the
    // value is not read again as a word, and it takes the next argument even if that starts with a
    // dash. Nothing comes back only when the flag is the last argument.
    const auto value = [&](const std::string& flag) -> std::optional<std::string> {
      if (a.starts_with(flag + "=")) return a.substr(flag.size() + 1);
      if (a == flag && i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (a == "--json") {
      options.format = Format::kJson;
    } else if (a == "--csv") {
      options.format = Format::kCsv;
    } else if (a == "--no-catalogue") {
      // Taken here as a known option and refused after the loop, so that the user learns why it
      // makes no sense here instead of reading "unknown option".
      options.choice.none = true;
    } else if (a == "--catalogue" || a.starts_with("--catalogue=")) {
      options.choice.file = value("--catalogue");
      if (!options.choice.file) return "--catalogue takes a FILE";
    } else if (a == "--contains" || a.starts_with("--contains=")) {
      options.contains = value("--contains");
      if (!options.contains) return "--contains takes a TEXT";
    } else if (a == "--") {
      // All that follows goes to the arguments, never to the command, so the command must come
      // before "--". With "add -- -a.img" the source is -a.img.
      options.args.insert(options.args.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is one character long and so passes as a plain word.
      return "unknown option '" + a + "'";
    } else if (options.command.empty()) {
      options.command = a;
    } else {
      options.args.push_back(a);
    }
  }
  static const std::vector<std::string> kCommands = {"add",        "search", "show",
                                                     "duplicates", "export", "forget"};
  if (options.command.empty())
    return "give a command: add, search, show, duplicates, export or forget";
  // Tested after the loop, so a bad option is reported before a bad command. RunCatalogueTool
  // relies on this test: it treats a command none of its branches took as export.
  if (std::find(kCommands.begin(), kCommands.end(), options.command) == kCommands.end()) {
    return "unknown command '" + options.command + "'";
  }
  const bool takes_args = options.command == "add" || options.command == "search" ||
                          options.command == "show" || options.command == "forget";
  // Search may do without a PATTERN when --contains gives it something to look for; the other
  // three need at least one argument.
  if (takes_args && options.args.empty() && !(options.command == "search" && options.contains)) {
    return options.command + " needs " +
           (options.command == "add"      ? "a SOURCE"
            : options.command == "search" ? "a PATTERN"
                                          : "a DISK");
  }
  if (!takes_args && !options.args.empty()) return options.command + " takes no arguments";
  if (options.choice.none) return "--no-catalogue leaves quentaro-catalogue nothing to do";
  if (options.format == Format::kCsv && options.command != "export" &&
      options.command != "search" && options.command != "show") {
    return "--csv is for search, show and export";
  }
  return std::nullopt;
}

}  // namespace

// The raw string ends at the first closing parenthesis directly followed by a double quote, so the
// text must not hold that pair. The command names also stand in Parse, in its list and its
// message, and have to be changed together.
std::string CatalogueToolUsage() {
  return R"(Usage: quentaro-catalogue [OPTION...] COMMAND [ARGUMENT...]
Asks the catalogue of the diskettes Quentaro has labelled.

Commands:
  add SOURCE...        record diskettes without printing labels (folders,
                       images, containers and archives, as quentaro-label reads)
  search PATTERN...    the disks that hold a file by DOS wildcards ("*.EXE",
                       "WP*.*"), and, for a PATTERN without * ? or ., the
                       disks whose label or volume name has that word
  show DISK            everything recorded of a disk (its number, "#12", its
                       label or its source)
  duplicates           disks of identical images, and files of identical
                       contents found on more than one disk
  export               every disk and file (--json or --csv; JSON by default)
  forget DISK          remove a disk from the catalogue

Options:
  --catalogue=FILE     the catalogue file (else $QUENTARO_CATALOGUE, else
                       $XDG_DATA_HOME/quentaro/catalogue.sqlite, with
                       XDG_DATA_HOME ~/.local/share when unset)
  --contains=TEXT      search: also file names that hold TEXT anywhere
  --json               answers as JSON, for scripts
  --csv                answers as CSV (search; show and export: a row for each
                       file of a disk, the disk's record on every row)
  --help               this text

Exit status: 0 done, 1 a search found nothing, a DISK is not in the
catalogue or a SOURCE could not be read or recorded, 2 a bad command line
or a catalogue that cannot be opened or read.
)";
}

// Settles the command line, the path and the opening first, then runs the branch of the command,
// which returns the exit status itself. Answers go to out and complaints to err, so a script can
// read out by itself.
int RunCatalogueTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Looked for ahead of Parse, so help is given even when the rest of the command line is bad or
  // no catalogue can be found. The scan does not know option values: "--contains --help" prints
  // the help as well.
  for (const std::string& a : args) {
    if (a == "--help") {
      out << CatalogueToolUsage();
      return 0;
    }
    // After "--" a word is an argument, even one spelled --help.
    if (a == "--") break;
  }
  Options options;
  if (const auto bad = Parse(args, options)) {
    err << "quentaro-catalogue: " << *bad << "\nTry 'quentaro-catalogue --help'.\n";
    return 2;
  }
  const std::optional<std::string> path = CataloguePath(options.choice, ProcessEnvironment);
  if (!path) {
    err << "quentaro-catalogue: no catalogue: give --catalogue FILE or set HOME\n";
    return 2;
  }
  // Only these two commands change the catalogue; the others open it read-only.
  const bool writes = options.command == "add" || options.command == "forget";
  std::string folder_error;
  // The folder is made only for the default place and only for a command that writes. A question
  // makes no folder, and for a file named with --catalogue the folder is left to the user.
  if (writes && !options.choice.file && !MakeCatalogueFolder(*path, folder_error)) {
    err << "quentaro-catalogue: " << folder_error << "\n";
    return 2;
  }
  Opened opened = OpenCatalogue(*path, writes ? OpenMode::kReadWrite : OpenMode::kReadOnly);
  if (!opened.catalogue) {
    err << "quentaro-catalogue: " << opened.error << "\n";
    return 2;
  }
  Catalogue& catalogue = *opened.catalogue;
  const Format format = options.format;

  if (options.command == "add") {
    int status = 0;
    for (const bulk::Diskette& diskette : bulk::ExpandSources(options.args)) {
      // Both reading steps report into this one text, so a single message serves either failure. A
      // diskette that fails sets the status to 1 and the loop goes on to the next.
      std::string error;
      const std::optional<DisketteSource> source = bulk::CatalogueSource(diskette, error);
      std::optional<DisketteRecord> record;
      if (source) record = ReadDiskette(*source, error);
      if (!record) {
        err << "quentaro-catalogue: " << diskette.Shown() << ": cannot be read: " << error << "\n";
        status = 1;
        continue;
      }
      const Catalogue::Recorded recorded = catalogue.Record(*record, std::nullopt);
      if (!recorded.error.empty()) {
        err << "quentaro-catalogue: " << diskette.Shown() << ": not recorded: " << recorded.error
            << "\n";
        status = 1;
        continue;
      }
      // One object on a line for each diskette recorded, not an array, so each line can be read as
      // it comes. Failures appear only on err and in the status.
      if (format == Format::kJson) {
        out << "{\"disk\":" << recorded.id << ",\"added\":" << (recorded.added ? "true" : "false")
            << ",\"source\":" << JsonString(diskette.Shown()) << "}\n";
      } else {
        out << "#" << recorded.id << "  " << record->label << "  " << diskette.Shown()
            << (recorded.added ? "  added" : "  already known, brought up to date") << "\n";
      }
    }
    return status;
  }

  if (options.command == "search") {
    const SearchResult result =
        catalogue.Search({.patterns = options.args, .contains = options.contains});
    if (!result.error.empty()) {
      err << "quentaro-catalogue: " << result.error << "\n";
      return 2;
    }
    // Both arrays are written even when nothing was found, as {"files":[],"disks":[]}; the exit
    // status is then still 1.
    if (format == Format::kJson) {
      out << "{\"files\":[";
      for (std::size_t i = 0; i < result.files.size(); ++i) {
        out << (i ? "," : "") << "{\"disk\":" << DiskJson(result.files[i].disk)
            << ",\"file\":" << FileJson(result.files[i].file) << "}";
      }
      out << "],\"disks\":[";
      for (std::size_t i = 0; i < result.disks.size(); ++i) {
        out << (i ? "," : "") << DiskJson(result.disks[i]);
      }
      out << "]}\n";
    } else if (format == Format::kCsv) {
      // Eight columns, fewer than kCsvHeader has, because a hit carries only the summary of its
      // disk.
      out << "disk,label,source,member,file,size,modified,sha256\n";
      for (const FileHit& hit : result.files) {
        out << hit.disk.id << "," << CsvField(hit.disk.label) << "," << CsvField(hit.disk.source)
            << "," << CsvField(hit.disk.member) << "," << CsvField(hit.file.name) << ","
            << hit.file.size << "," << DosDateText(hit.file.date, hit.file.time) << ","
            << (hit.file.sha256 ? ToHex(*hit.file.sha256) : "") << "\n";
      }
      // Disks found by label or volume name have no file. Four commas after the member leave file,
      // size, modified and sha256 empty, which keeps the row at eight fields.
      for (const DiskSummary& d : result.disks) {
        out << d.id << "," << CsvField(d.label) << "," << CsvField(d.source) << ","
            << CsvField(d.member) << ",,,,\n";
      }
    } else {
      // Made in a buffer and written a block at a time: a search of a
      // common extension prints hundreds of thousands of lines.
      std::string text;
      // The buffer must be emptied after each write, or the next block would repeat these lines.
      const auto write = [&] {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
      };
      // The disk's line is printed whenever the id differs from the hit before: hits on disks 3,
      // 3, 7 give two such lines. This needs the hits of a disk to stand together, and ids other
      // than 0, which here means no disk yet.
      std::int64_t last = 0;
      for (const FileHit& hit : result.files) {
        if (hit.disk.id != last) text.append(DiskLine(hit.disk)).append(1, '\n');
        last = hit.disk.id;
        // The name left in 12 columns, the size right in 10.
        const std::string size = std::to_string(hit.file.size);
        text.append("    ").append(hit.file.name);
        // The lengths are unsigned, so 12 less a longer name would wrap to a huge count; the test
        // gives no padding instead. README.TXT has 10 characters and gets 2 spaces.
        text.append(hit.file.name.size() < 12 ? 12 - hit.file.name.size() : 0, ' ');
        text.append(size.size() < 10 ? 10 - size.size() : 0, ' ').append(size).append("  ");
        text.append(DosDateText(hit.file.date, hit.file.time)).append(1, '\n');
        // Tested after a whole line, so a block may pass 65536 bytes by part of a line but never
        // ends in the middle of one.
        if (text.size() >= kWriteBlock) write();
      }
      for (const DiskSummary& d : result.disks) text.append(DiskLine(d)).append(1, '\n');
      // Sends what is left below a full block, the disks found by name included.
      write();
    }
    // Finding nothing is status 1 in all three formats, so a script need not read the answer.
    return result.files.empty() && result.disks.empty() ? 1 : 0;
  }

  // The two share a loop because both turn each word into disks through Resolve. Show takes every
  // disk a word names; forget insists on one.
  if (options.command == "show" || options.command == "forget") {
    int status = 0;
    // One header for every disk shown: the rows are those export --csv
    // gives for the same disks, so that both read alike into a table.
    if (options.command == "show" && format == Format::kCsv) out << kCsvHeader;
    for (const std::string& word : options.args) {
      std::string error;
      // An error here ends the run, leaving later words untried, while what was done for earlier
      // words stands. An empty list without an error means that no disk matched.
      const std::vector<DiskSummary> disks = catalogue.Resolve(word, error);
      if (!error.empty()) {
        err << "quentaro-catalogue: " << error << "\n";
        return 2;
      }
      if (disks.empty()) {
        err << "quentaro-catalogue: no disk '" << word << "' in the catalogue\n";
        status = 1;
        continue;
      }
      // A label can belong to several disks, so an ambiguous word removes none of them. They are
      // listed with their numbers, and the remaining words are still handled.
      if (options.command == "forget" && disks.size() > 1) {
        err << "quentaro-catalogue: '" << word << "' names " << disks.size()
            << " disks; forget one by its number:\n";
        for (const DiskSummary& d : disks) err << "  " << DiskLine(d) << "\n";
        status = 1;
        continue;
      }
      for (const DiskSummary& d : disks) {
        if (options.command == "forget") {
          // The line printed comes from the summary Resolve gave, since the disk itself is gone by
          // then. With --json success prints nothing and only the status tells.
          if (!catalogue.Forget(d.id, error)) {
            err << "quentaro-catalogue: " << error << "\n";
            status = 1;
          } else if (format != Format::kJson) {
            out << "forgotten: " << DiskLine(d) << "\n";
          }
          continue;
        }
        const std::optional<StoredDiskette> s = catalogue.Show(d.id, error);
        if (!s) {
          // Gone since it was named (another program forgot it), or not
          // readable: either way the user is told, never shown less.
          if (error.empty()) {
            err << "quentaro-catalogue: no disk #" << d.id << " in the catalogue any more\n";
            status = std::max(status, 1);
          } else {
            err << "quentaro-catalogue: disk #" << d.id << ": " << error << "\n";
            status = 2;
          }
          continue;
        }
        // One object for each disk, each on its own line; export, by contrast, wraps its disks in
        // an array.
        if (format == Format::kJson) {
          out << DisketteJson(*s) << "\n";
          continue;
        }
        if (format == Format::kCsv) {
          CsvRows(*s, out);
          continue;
        }
        const DisketteRecord& r = s->record;
        out << DiskLine(d) << "\n";
        out << "  form: " << r.form;
        if (r.geometry) {
          out << ", " << r.geometry->cylinders << " cylinders, " << r.geometry->heads << " heads, "
              << r.geometry->sectors << " sectors of " << r.geometry->sector_bytes << " bytes";
        }
        out << "\n";
        if (r.serial) {
          char serial[16];
          // The serial is shown as two halves of four hex digits, as DOS does: 0x1A2B3C4D becomes
          // 1A2B-3C4D. That is nine characters and the closing zero, well within the buffer.
          std::snprintf(serial, sizeof serial, "%04X-%04X", *r.serial >> 16, *r.serial & 0xFFFF);
          out << "  serial: " << serial << "\n";
        }
        if (r.image_bytes) out << "  image: " << *r.image_bytes << " bytes";
        if (r.image_sha256) out << ", SHA-256 " << ToHex(*r.image_sha256);
        if (r.image_bytes) out << "\n";
        out << "  free: " << r.free_bytes << " bytes\n";
        for (const Printing& p : s->printings) {
          out << "  labelled " << UtcTime(p.labelled_at) << " as " << p.label << " to " << p.target
              << "\n";
        }
        out << "  " << r.files.size() << (r.files.size() == 1 ? " file" : " files") << ":\n";
        for (const FileRecord& f : r.files) {
          // A width holds for the next item only, but left and right stay set on the stream, so
          // both are given again for each file. A file without a hash shows "-", which keeps the
          // last column filled.
          out << "    " << std::left << std::setw(12) << f.name << std::right << std::setw(10)
              << f.size << "  " << DosDateText(f.date, f.time) << "  "
              << (f.sha256 ? ToHex(*f.sha256) : std::string("-")) << "\n";
        }
      }
    }
    return status;
  }

  // Finding no duplicates is a good answer and gives 0, unlike a search that finds nothing.
  if (options.command == "duplicates") {
    const Duplicates dup = catalogue.FindDuplicates();
    if (!dup.error.empty()) {
      err << "quentaro-catalogue: " << dup.error << "\n";
      return 2;
    }
    if (format == Format::kJson) {
      out << "{\"images\":[";
      // Each group is an array within the array, so two pairs of equal disks read [[a,b],[c,d]].
      // The files below are nested in the same way.
      for (std::size_t g = 0; g < dup.images.size(); ++g) {
        out << (g ? "," : "") << "[";
        for (std::size_t i = 0; i < dup.images[g].size(); ++i) {
          out << (i ? "," : "") << DiskJson(dup.images[g][i]);
        }
        out << "]";
      }
      out << "],\"files\":[";
      for (std::size_t g = 0; g < dup.files.size(); ++g) {
        out << (g ? "," : "") << "[";
        for (std::size_t i = 0; i < dup.files[g].size(); ++i) {
          out << (i ? "," : "") << "{\"disk\":" << DiskJson(dup.files[g][i].disk)
              << ",\"file\":" << FileJson(dup.files[g][i].file) << "}";
        }
        out << "]";
      }
      out << "]}\n";
      return 0;
    }
    for (const auto& group : dup.images) {
      out << "the same image on " << group.size() << " disks:\n";
      for (const DiskSummary& d : group) out << "  " << DiskLine(d) << "\n";
    }
    // The first hit speaks for its whole group, as the contents are identical; front() needs the
    // group to have at least one. The first 16 hex digits of the hash are enough to tell groups
    // apart by eye.
    for (const auto& group : dup.files) {
      out << "the same " << group.front().file.size << " bytes ("
          << (group.front().file.sha256 ? ToHex(*group.front().file.sha256).substr(0, 16) : "")
          << ") on several disks:\n";
      for (const FileHit& hit : group)
        out << "  " << hit.file.name << " on " << DiskLine(hit.disk) << "\n";
    }
    return 0;
  }

  // export
  if (format == Format::kCsv) out << kCsvHeader;
  // The tests from here on ask for "not CSV" rather than for JSON, so that export without a format
  // option gives JSON too.
  if (format != Format::kCsv) out << "[";
  bool first = true;
  // Each disk is written as Export hands it over, without gathering the whole catalogue in memory.
  // The value returned says whether out still accepts output, as after a full disk or a closed
  // pipe; the cast is needed because a stream turns into bool only explicitly.
  const std::string error = catalogue.Export([&](const StoredDiskette& s) {
    if (format == Format::kCsv) {
      CsvRows(s, out);
    } else {
      // The separator goes before each record but the first, since the last one is not known in
      // advance.
      out << (first ? "\n" : ",\n") << DisketteJson(s);
    }
    first = false;
    return static_cast<bool>(out);
  });
  // Closed before the error is looked at, so that an export broken off between disks still ends
  // its array. The status of 2 then tells that it is incomplete. An empty catalogue gives the
  // brackets on two lines.
  if (format != Format::kCsv) out << "\n]\n";
  if (!error.empty()) {
    err << "quentaro-catalogue: " << error << "\n";
    return 2;
  }
  return 0;
}

}  // namespace quentaro::catalogue
