#include "platform/linux/diskette_container.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/linux/fat_image_source.h"
#include "platform/linux/module_printer.h"
#include "platform/module.h"

namespace quentaro::platform {

namespace {

// The module's reader: its entry point called with plain values.
class ModuleReader final : public ContainerReader {
 public:
  explicit ModuleReader(ContainerEntryPoint entry) : entry_(entry) {}
  ContainerRead Read(const std::string& path, const ImageChoice& choice) const override {
    ContainerRead result;
    CheckModuleResult(entry_(path, choice, result));
    return result;
  }

 private:
  ContainerEntryPoint entry_;
};

const ContainerReader* g_reader = nullptr;
bool g_load_tried = false;
std::string g_load_error;

// Guards the three above: the background reading and a first look at a
// drive may ask for the reader at once.
std::mutex g_reader_mutex;

const ContainerReader* LoadReader(std::string& error) {
  {
    const std::lock_guard lock(g_reader_mutex);
    if (g_reader != nullptr || g_load_tried) {
      if (g_reader == nullptr) {
        error = "diskette containers and archives cannot be read (" + g_load_error + ")";
      }
      return g_reader;
    }
  }
  // Opened outside the lock, so that a drive's first look never waits on
  // the background reading (which runs at a lower priority) while it opens
  // the module; two threads that open it at once get the same module.
  std::string why;
  void* entry = LoadModuleFunction(kContainerModule, kContainerEntryPoint, why);
  const std::lock_guard lock(g_reader_mutex);
  // The module is tried once: a missing one stays missing for the run.
  if (g_reader == nullptr && !g_load_tried) {
    g_load_tried = true;
    g_load_error = why;
    if (entry != nullptr) {
      static const ModuleReader module_reader(reinterpret_cast<ContainerEntryPoint>(entry));
      g_reader = &module_reader;
    }
  }
  if (g_reader == nullptr) {
    error = "diskette containers and archives cannot be read (" + g_load_error + ")";
  }
  return g_reader;
}

// The background reading: one thread, at the lowest priority so that it
// takes only time the program does not use, and joined before the program
// ends.
constexpr int kPrefetchNice = 19;

struct Prefetch {
  std::thread thread;
  std::vector<std::string> paths;
  std::atomic<bool> done{false};
  ~Prefetch() {
    if (thread.joinable()) thread.join();
  }
};

Prefetch& ThePrefetch() {
  static Prefetch prefetch;
  return prefetch;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ReadAhead(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!IsRegularFile(path) || FatImageSource(path).ReadDirectory()) continue;
    std::string ignored;
    if (const ContainerReader* reader = LoadReader(ignored)) {
      reader->Read(path, ImageChoice{.index = std::nullopt, .names_only = false});
    }
  }
}

// Whether path is being read in the background now.
bool BeingReadAhead(const std::string& path) {
  Prefetch& prefetch = ThePrefetch();
  return prefetch.thread.joinable() && !prefetch.done &&
         std::find(prefetch.paths.begin(), prefetch.paths.end(), path) != prefetch.paths.end();
}

}  // namespace

void UseContainerReader(const ContainerReader* reader) {
  WaitForPrefetch();
  const std::lock_guard lock(g_reader_mutex);
  g_reader = reader;
}

const ContainerReader* GetContainerReader(std::string& error) {
  WaitForPrefetch();
  return LoadReader(error);
}

void PrefetchContainers(const std::vector<std::string>& paths) {
  Prefetch& prefetch = ThePrefetch();
  if (prefetch.thread.joinable()) return;
  // Every signal stays the main thread's: the reading thread blocks them
  // all (the mask is inherited), and the main thread's mask is put back.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    prefetch.paths = paths;
    prefetch.thread = std::thread([&prefetch] {
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPrefetchNice);
      try {
        ReadAhead(prefetch.paths);
      } catch (const std::bad_alloc&) {
        // The reading of the drive itself will say so.
      }
      prefetch.done = true;
    });
  } catch (const std::system_error&) {
    // No thread: the drive is read when it is chosen, as without one.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void WaitForPrefetch() {
  Prefetch& prefetch = ThePrefetch();
  if (prefetch.thread.joinable() && prefetch.thread.get_id() != std::this_thread::get_id()) {
    prefetch.thread.join();
  }
}

std::optional<DisketteImage> ContainerSource::ReadImage(bool first_look) {
  problem_.clear();
  // While the file is read and checked whole in the background, the files
  // can be listed from the image's leading part alone; anything else (the
  // free space asked before a label job, every reading after) waits for the
  // whole reading, whose verdict stands. A first look that fails waits too.
  if (first_look && BeingReadAhead(path_)) {
    if (const ContainerReader* reader = LoadReader(problem_)) {
      ContainerRead read = reader->Read(
          path_, ImageChoice{.index = index_, .names_only = false, .leading_only = true});
      if (read.error.empty() && read.images.size() == 1) return std::move(read.images.front());
    }
    problem_.clear();
  }
  const ContainerReader* reader = GetContainerReader(problem_);
  if (reader == nullptr) return std::nullopt;
  ContainerRead read = reader->Read(path_, ImageChoice{.index = index_, .names_only = false});
  if (!read.error.empty() || read.images.size() != 1) {
    problem_ = read.error.empty() ? "no diskette image in it" : read.error;
    return std::nullopt;
  }
  return std::move(read.images.front());
}

std::optional<std::vector<DirEntry>> ContainerSource::ReadDirectory() {
  std::optional<DisketteImage> image = ReadImage(true);
  if (!image) return std::nullopt;
  MemoryVolume volume(image->bytes, image->size);
  auto entries = ReadFatRoot(volume);
  if (!entries) problem_ = "no readable FAT12 or FAT16 diskette in the " + image->kind;
  return entries;
}

std::optional<std::uint64_t> ContainerSource::FreeBytes() {
  std::optional<DisketteImage> image = ReadImage();
  if (!image) return std::nullopt;
  MemoryVolume volume(image->bytes, image->size);
  auto bytes = ReadFatFreeBytes(volume);
  if (!bytes) problem_ = "no readable FAT12 or FAT16 diskette in the " + image->kind;
  return bytes;
}

}  // namespace quentaro::platform
