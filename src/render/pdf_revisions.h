// A PDF that grows one label job at a time without being written again:
// each job's pages, a small PDF cairo made of their own, join the document
// as an incremental update appended to it (their objects numbered above the
// ones before, a page tree and cross-reference section of their own, a
// trailer pointing back to the revision before), so every job costs the same
// and the file is a whole PDF after each one. Writing the bytes is the
// caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quentaro::render {

class PdfRevisions {
 public:
  // The bytes that add the pages of job_pdf (a whole PDF as cairo writes
  // it, with a classic cross-reference table) to the document: the whole
  // first revision for an empty document, else an update to append at
  // size(). The last replace_last_pages pages of the document give way to
  // the new ones (a sheet of labels drawn again with more labels on it).
  // Nothing when job_pdf cannot be read. The document takes the update only
  // at Accept, once it is on disk.
  std::optional<std::string> Update(std::string_view job_pdf, std::size_t replace_last_pages = 0);
  void Accept();
  // An empty document again (the next Update makes a first revision).
  void Reset() { *this = PdfRevisions(); }

  std::uint64_t size() const { return state_.size; }
  std::size_t pages() const;
  bool empty() const { return state_.size == 0; }

 private:
  // Pages go into groups of a fixed size under the root of the page tree, so
  // an update rewrites the root and one or two groups, never every page.
  struct Group {
    int object = 0;
    std::vector<int> pages;
  };
  struct State {
    std::uint64_t size = 0;
    std::uint64_t last_xref = 0;
    int next_object = 1;
    int catalog = 0;
    int info = 0;
    int root = 0;
    std::vector<Group> groups;
  };

  State state_;
  std::optional<State> pending_;
};

}  // namespace quentaro::render
