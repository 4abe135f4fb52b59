// The container reader over any bytes standing for a file: it must not
// crash or hang (libdsk's own faults end only its child), and its answer
// must hold together: an error or images, never both; exactly one image
// when one was asked for; every image's bytes a FAT volume the drive reader
// takes, no larger than the limit, and as large as its recorded geometry
// for a sector container.
//
// libdsk's own faults (it reads the CPCEMU images, and what our decoders
// leave to it) end the child that decodes for it, and a fuzzer built
// with the sanitizers may record such an input as a crash from inside that
// child; it is one of this layer only when replaying it fails here.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/container_reader.h"
#include "containers/limits.h"
#include "host/drives/fat_image_source.h"

namespace {

void Fail(const char* fault) {
  std::fprintf(stderr, "container fuzz: %s\n", fault);
  std::abort();
}

// One file in memory that every input is written into, named by its
// descriptor, so the reader opens it as it opens any source.
const std::string& InputPath(int& fd) {
  static int memory = ::memfd_create("container-fuzz-input", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(memory);
  fd = memory;
  return path;
}

void Check(const quentaro::host::ContainerRead& read, bool names_only) {
  if (!read.error.empty() && !read.images.empty()) Fail("an error and images at once");
  if (names_only) return;
  if (read.error.empty() && read.images.size() != 1) Fail("not one image for one asked for");
  for (const auto& image : read.images) {
    if (image.size > quentaro::containers::kMaxImageBytes || image.bytes.size() > image.size) {
      Fail("an image past the limit");
    }
    quentaro::dos::MemoryVolume volume(image.bytes, image.size);
    if (!quentaro::dos::ReadFatLayout(volume)) Fail("an image that is no FAT volume");
    const auto& g = image.geometry;
    if (image.kind != "raw image" &&
        std::uint64_t{g.cylinders} * g.heads * g.sectors * g.sector_bytes != image.size) {
      Fail("a container image whose bytes do not fill its geometry");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = InputPath(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    Fail("cannot hold the input in memory");
  }
  for (const bool names_only : {false, true}) {
    Check(quentaro::containers::ReadContainer(path,
                                              {.index = std::nullopt, .names_only = names_only}),
          names_only);
  }
  Check(quentaro::containers::ReadContainer(path, {.index = 1, .names_only = false}), false);
  return 0;
}
