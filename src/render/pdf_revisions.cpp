/*
 * Turns a small PDF of new pages into the bytes that extend a growing document. The incoming file
 * is cut into objects by its cross-reference table, each kept object is copied under a higher
 * number, and the page tree, cross-reference section and trailer are written afresh around them.
 * Update works on a copy of the accepted state and leaves the result pending; Accept makes it
 * current, so an update that is never accepted leaves the document's size and numbering as they
 * were. Offsets are absolute, so the bytes must land exactly at size().
 */
#include "render/pdf_revisions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace quentaro::render {

namespace {

// Pages a group of the page tree holds.
constexpr std::size_t kGroupPages = 64;
// Ten digits of offset, a blank, five of generation, a blank, the type letter at index 17 and a
// two-byte line end. The fixed width lets Parse reach an entry by multiplication.
constexpr std::size_t kXrefEntryBytes = 20;

bool IsWhite(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool IsDelimiter(char c) {
  return IsWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
         c == '{' || c == '}' || c == '/' || c == '%';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips leading blanks and moves at past the digits only on success, so calls can be chained to
// read "12 0". Gives nothing when no digit follows or the value does not fit 64 bits.
std::optional<std::uint64_t> NumberAt(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsWhite(text[at])) ++at;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (ec != std::errc{}) return std::nullopt;
  at = static_cast<std::size_t>(end - text.data());
  return value;
}

// The object number of "/Key n g R" in text; 0 when it is not there.
int ReferenceAfter(std::string_view text, std::string_view key) {
  std::size_t at = text.find(key);
  while (at != std::string_view::npos) {
    std::size_t p = at + key.size();
    // A longer name that merely starts with key is passed over, as is a key with no reference
    // after it; the search then goes on to the next occurrence.
    if (p < text.size() && IsDelimiter(text[p])) {
      const auto number = NumberAt(text, p);
      const auto generation = number ? NumberAt(text, p) : std::nullopt;
      while (p < text.size() && IsWhite(text[p])) ++p;
      if (generation && p < text.size() && text[p] == 'R') return static_cast<int>(*number);
    }
    at = text.find(key, at + 1);
  }
  return 0;
}

// The objects of one PDF as cairo writes it: where each starts and ends,
// read from its cross-reference table, and its trailer.
struct ParsedPdf {
  std::string_view header;  // "%PDF-1.5" and the binary comment line
  // Views into the bytes given to Parse, which must outlive them. Each runs from the object's
  // number to the start of whatever follows it in the file.
  std::map<int, std::string_view> objects;
  int root = 0;
  int info = 0;
};

std::optional<ParsedPdf> Parse(std::string_view pdf) {
  // The last startxref is the one that counts, so the search runs from the end.
  const std::size_t start_xref = pdf.rfind("startxref");
  if (start_xref == std::string_view::npos) return std::nullopt;
  std::size_t at = start_xref + 9;
  const auto xref = NumberAt(pdf, at);
  if (!xref || *xref >= pdf.size() || pdf.substr(*xref, 4) != "xref") return std::nullopt;
  at = *xref + 4;
  std::vector<std::pair<std::uint64_t, int>> offsets;
  for (;;) {
    while (at < pdf.size() && IsWhite(pdf[at])) ++at;
    if (at >= pdf.size() || !IsDigit(pdf[at])) break;
    const auto first = NumberAt(pdf, at);
    const auto count = first ? NumberAt(pdf, at) : std::nullopt;
    if (!count) return std::nullopt;
    while (at < pdf.size() && IsWhite(pdf[at])) ++at;
    if (at + *count * kXrefEntryBytes > pdf.size()) return std::nullopt;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const std::string_view entry = pdf.substr(at + i * kXrefEntryBytes, kXrefEntryBytes);
      std::size_t p = 0;
      const auto offset = NumberAt(entry, p);
      // Free entries, object 0 among them, have no body to copy.
      if (!offset || entry[17] != 'n') continue;
      // Objects must lie before the table, because its offset closes the last of them below.
      if (*offset >= *xref) return std::nullopt;
      offsets.emplace_back(*offset, static_cast<int>(*first + i));
    }
    at += *count * kXrefEntryBytes;
  }
  const std::string_view trailer = pdf.substr(at);
  if (!trailer.starts_with("trailer") || offsets.empty()) return std::nullopt;
  // The table is ordered by object number, but an object's end is found from its neighbour in the
  // file. With offsets 15 and 200 and the table at 500, the objects span 15 to 200 and 200 to 500.
  std::sort(offsets.begin(), offsets.end());
  ParsedPdf parsed;
  parsed.header = pdf.substr(0, offsets.front().first);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1].first : *xref;
    parsed.objects[offsets[i].second] = pdf.substr(offsets[i].first, end - offsets[i].first);
  }
  parsed.root = ReferenceAfter(trailer, "/Root");
  parsed.info = ReferenceAfter(trailer, "/Info");
  // A missing /Root reads as 0 and fails here; a missing /Info is tolerated.
  if (parsed.objects.count(parsed.root) == 0) return std::nullopt;
  return parsed;
}

// The object numbers of "/Kids [ a 0 R b 0 R ... ]".
std::vector<int> Kids(std::string_view pages) {
  std::vector<int> kids;
  std::size_t at = pages.find("/Kids");
  if (at == std::string_view::npos) return kids;
  at = pages.find('[', at);
  const std::size_t end = pages.find(']', at);
  if (at == std::string_view::npos || end == std::string_view::npos) return kids;
  std::size_t p = at + 1;
  while (p < end) {
    const auto number = NumberAt(pages, p);
    const auto generation = number ? NumberAt(pages, p) : std::nullopt;
    while (p < end && IsWhite(pages[p])) ++p;
    if (!generation || p >= end || pages[p] != 'R') break;
    kids.push_back(static_cast<int>(*number));
    ++p;
  }
  return kids;
}

// Copies one object, numbered anew, with every reference in its dictionary
// numbered by renumber; stream data is copied as it is.
std::optional<std::string> Renumbered(std::string_view object, int number,
                                      const std::function<int(int)>& renumber) {
  std::size_t at = 0;
  // The old number and generation are read only to step over them; the copy starts with the new
  // number and generation 0.
  if (!NumberAt(object, at) || !NumberAt(object, at)) return std::nullopt;
  while (at < object.size() && IsWhite(object[at])) ++at;
  if (object.substr(at, 3) != "obj") return std::nullopt;
  at += 3;
  std::string out = std::to_string(number) + " 0 obj";
  const std::size_t n = object.size();
  while (at < n) {
    const char c = object[at];
    // Comments are copied whole, so that digits or parentheses inside them are not taken for
    // tokens.
    if (c == '%') {
      const std::size_t eol = object.find_first_of("\r\n", at);
      const std::size_t stop = eol == std::string_view::npos ? n : eol;
      out.append(object.substr(at, stop - at));
      at = stop;
    } else if (c == '(') {
      // A literal string, its parentheses balanced unless escaped.
      int depth = 0;
      const std::size_t from = at;
      for (; at < n; ++at) {
        if (object[at] == '\\') {
          ++at;
        } else if (object[at] == '(') {
          ++depth;
        } else if (object[at] == ')' && --depth == 0) {
          ++at;
          break;
        }
      }
      // An escape as the very last byte carries at one past n, hence the min.
      out.append(object.substr(from, std::min(at, n) - from));
    } else if (c == '/') {
      // A name goes over in one piece, so the digits of one like /F1 stay untouched.
      const std::size_t from = at++;
      while (at < n && !IsDelimiter(object[at])) ++at;
      out.append(object.substr(from, at - from));
    } else if (IsDigit(c) && (at == 0 || IsDelimiter(object[at - 1]))) {
      std::size_t p = at;
      const std::size_t from = at;
      const auto first = NumberAt(object, p);
      const std::size_t after_first = p;
      const bool whole = after_first >= n || IsDelimiter(object[after_first]);
      const auto generation = whole ? NumberAt(object, p) : std::nullopt;
      std::size_t r = p;
      while (r < n && IsWhite(object[r])) ++r;
      // Only number, number, R is a reference: with a renumber that adds 20, "5 0 R" becomes "25 0
      // R". Otherwise just the first number is copied, since the second may open a reference
      // itself, as 5 does in "3 5 0 R".
      if (first && generation && r < n && object[r] == 'R' &&
          (r + 1 >= n || IsDelimiter(object[r + 1]))) {
        out += std::to_string(renumber(static_cast<int>(*first))) + " " +
               std::to_string(*generation) + " R";
        at = r + 1;
      } else {
        out.append(object.substr(from, after_first - from));
        at = after_first;
      }
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      const std::size_t from = at;
      while (at < n && !IsDelimiter(object[at])) ++at;
      const std::string_view word = object.substr(from, at - from);
      // Rewriting must stop here: stream bytes may look like references, and changing them would
      // also upset the stream's /Length.
      if (word == "stream" || word == "endobj") {
        // The rest (stream data, endstream, endobj) as it is.
        out.append(object.substr(from));
        return out;
      }
      out.append(word);
    } else {
      out += c;
      ++at;
    }
  }
  return out;
}

std::string Reference(int number) { return std::to_string(number) + " 0 R"; }

// Without a parent this is the root of the tree. count is the number of pages below the node, not
// of kids: a root over groups of 64 and 6 pages has two kids and /Count 70.
std::string PagesObject(int number, std::optional<int> parent, const std::vector<std::string>& kids,
                        std::size_t count) {
  std::string out = std::to_string(number) + " 0 obj\n<< /Type /Pages\n";
  if (parent) out += "   /Parent " + Reference(*parent) + "\n";
  out += "   /Kids [";
  for (const std::string& kid : kids) out += " " + kid;
  out += " ]\n   /Count " + std::to_string(count) + "\n>>\nendobj\n";
  return out;
}

}  // namespace

std::size_t PdfRevisions::pages() const {
  std::size_t count = 0;
  for (const Group& group : state_.groups) count += group.pages.size();
  return count;
}

std::optional<std::string> PdfRevisions::Update(std::string_view job_pdf,
                                                std::size_t replace_last_pages) {
  // An update that was not accepted is dropped, and a failure further down leaves nothing pending.
  pending_.reset();
  const auto parsed = Parse(job_pdf);
  if (!parsed) return std::nullopt;
  const int job_pages_root = ReferenceAfter(parsed->objects.at(parsed->root), "/Pages");
  if (parsed->objects.count(job_pages_root) == 0) return std::nullopt;
  const std::vector<int> job_pages = Kids(parsed->objects.at(job_pages_root));
  if (job_pages.empty()) return std::nullopt;

  State next = state_;
  const bool first = next.size == 0;
  // The job's objects keep their order, numbered above every object so far.
  const int base = next.next_object - 1;
  // The job's catalog and page tree root give way to the document's own, and only the first job's
  // /Info is kept.
  auto copied = [&](int number) {
    return number != parsed->root && number != job_pages_root && (first || number != parsed->info);
  };
  // Numbers above the highest object written, so that /Size stays one
  // more than the highest number in the file.
  for (const auto& [number, text] : parsed->objects) {
    if (copied(number)) next.next_object = std::max(next.next_object, base + number + 1);
  }
  auto allocate = [&] { return next.next_object++; };
  if (first) {
    next.catalog = allocate();
    next.root = allocate();
    next.info = parsed->objects.count(parsed->info) ? base + parsed->info : 0;
  }

  // The page tree: pages given way to leave it, the new ones join the last
  // group or new ones.
  std::set<std::size_t> changed;
  // No group is ever left empty, so pop_back has a page to take. With groups of 64 and 2 pages,
  // replacing 3 removes the second group and leaves 63 in the first. The old page objects stay in
  // the file, merely out of the tree.
  for (std::size_t n = 0; n < replace_last_pages && !next.groups.empty(); ++n) {
    next.groups.back().pages.pop_back();
    changed.insert(next.groups.size() - 1);
    if (next.groups.back().pages.empty()) {
      next.groups.pop_back();
      changed.erase(next.groups.size());
    }
  }
  std::map<int, int> parent_of;  // new page number -> its group's object
  for (const int page : job_pages) {
    if (next.groups.empty() || next.groups.back().pages.size() == kGroupPages) {
      next.groups.push_back(Group{allocate(), {}});
    }
    next.groups.back().pages.push_back(base + page);
    changed.insert(next.groups.size() - 1);
    parent_of[base + page] = next.groups.back().object;
  }

  std::string out;
  if (first) out.append(parsed->header);
  std::map<int, std::uint64_t> offsets;
  auto add = [&](int number, const std::string& text) {
    // Counted from the start of the whole document, not of this update.
    offsets[number] = next.size + out.size();
    out += text;
  };
  for (const auto& [number, text] : parsed->objects) {
    if (!copied(number)) continue;
    const int renumbered = base + number;
    const auto parent = parent_of.find(renumbered);
    const auto copy = Renumbered(text, renumbered, [&](int old) {
      // A page's parent is its group now.
      if (old == job_pages_root && parent != parent_of.end()) return parent->second;
      return base + old;
    });
    if (!copy) return std::nullopt;
    add(renumbered, *copy);
  }
  std::vector<std::string> group_refs;
  std::size_t total = 0;
  for (std::size_t g = 0; g < next.groups.size(); ++g) {
    const Group& group = next.groups[g];
    group_refs.push_back(Reference(group.object));
    total += group.pages.size();
    // An untouched group keeps its object from an earlier revision, but still counts in the root's
    // kids and total.
    if (changed.count(g) == 0) continue;
    std::vector<std::string> kids;
    for (const int page : group.pages) kids.push_back(Reference(page));
    add(group.object, PagesObject(group.object, next.root, kids, group.pages.size()));
  }
  // Rewritten in every revision under the same number, so the catalog of the first one stays
  // valid.
  add(next.root, PagesObject(next.root, std::nullopt, group_refs, total));
  if (first) {
    add(next.catalog, std::to_string(next.catalog) + " 0 obj\n<< /Type /Catalog\n   /Pages " +
                          Reference(next.root) + "\n>>\nendobj\n");
  }

  // The cross-reference section: one subsection a run of numbers.
  const std::uint64_t xref = next.size + out.size();
  out += "xref\n";
  // Object 0, head of the free list, is needed once; later sections list only what they add or
  // replace.
  if (first) offsets.emplace(0, 0);
  for (auto it = offsets.begin(); it != offsets.end();) {
    auto run_end = it;
    int last = it->first;
    // Objects 21, 22 and 25 give the subsections "21 2" and "25 1".
    while (std::next(run_end) != offsets.end() && std::next(run_end)->first == last + 1) {
      ++run_end;
      ++last;
    }
    out += std::to_string(it->first) + " " + std::to_string(last - it->first + 1) + "\n";
    for (auto e = it;; ++e) {
      char entry[kXrefEntryBytes + 1];
      if (e->first == 0) {
        std::snprintf(entry, sizeof entry, "0000000000 65535 f \n");
      } else {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(e->second));
      }
      out.append(entry, kXrefEntryBytes);
      if (e == run_end) break;
    }
    it = std::next(run_end);
  }
  out += "trailer\n<< /Size " + std::to_string(next.next_object) + "\n   /Root " +
         Reference(next.catalog) + "\n";
  if (next.info != 0) out += "   /Info " + Reference(next.info) + "\n";
  // Readers follow /Prev to find the objects this section does not list.
  if (!first) out += "   /Prev " + std::to_string(next.last_xref) + "\n";
  out += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  next.last_xref = xref;
  next.size += out.size();
  pending_ = std::move(next);
  return out;
}

void PdfRevisions::Accept() {
  if (pending_) state_ = std::move(*pending_);
  // Moving out of an optional leaves it engaged, so without the reset a second Accept would
  // install a moved-from state.
  pending_.reset();
}

}  // namespace quentaro::render
