#include "host/drives/diskette_container.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "host/drives/fat_image_source.h"
#include "host/process/module.h"

namespace quentaro::host {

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
  // Opened outside the lock, so that a reading of another drive never waits
  // on the background reading while it opens the module; two threads that
  // open it at once get the same module.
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

// The background reading: one thread that reads its paths in turn; what it
// has done is kept under the lock. The program joins it when it ends, or
// ends without it while a file is still being read (ReadingAhead).
struct Prefetch {
  std::thread thread;
  std::vector<std::string> paths;  // set before the thread starts, then only read

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> finished;        // paths whose reading has ended
  std::string current;                      // the path being read
  std::optional<DisketteImage> first_look;  // its image's leading part, once unpacked

  bool Finished(const std::string& path) const {
    return std::find(finished.begin(), finished.end(), path) != finished.end();
  }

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

// The reading thread's priority once the image's leading part is told.
constexpr int kCheckingNice = 19;

// The reader's word that the leading part of the image is unpacked.
void LeadingPartRead(void* context, const DisketteImage& image) noexcept {
  auto* prefetch = static_cast<Prefetch*>(context);
  try {
    const std::lock_guard lock(prefetch->mutex);
    prefetch->first_look = image;
  } catch (const std::bad_alloc&) {
    return;  // the listing then waits for the whole reading
  }
  prefetch->changed.notify_all();
  // The rest of the reading is only checked: it yields to the program,
  // whose screens need the processor now.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kCheckingNice);
}

void ReadAhead(Prefetch& prefetch) {
  for (const std::string& path : prefetch.paths) {
    {
      const std::lock_guard lock(prefetch.mutex);
      prefetch.current = path;
      prefetch.first_look.reset();
    }
    try {
      std::string ignored;
      if (const ContainerReader* reader = LoadReader(ignored)) {
        reader->Read(path, ImageChoice{.index = std::nullopt,
                                       .names_only = false,
                                       .leading_part = &LeadingPartRead,
                                       .context = &prefetch});
      }
    } catch (const std::bad_alloc&) {
      // The reading of the drive itself will say so.
    }
    {
      const std::lock_guard lock(prefetch.mutex);
      prefetch.finished.push_back(path);
      prefetch.current.clear();
      prefetch.first_look.reset();
    }
    prefetch.changed.notify_all();
  }
}

bool ReadAheadPath(const std::string& path) {
  const Prefetch& prefetch = ThePrefetch();
  return std::find(prefetch.paths.begin(), prefetch.paths.end(), path) != prefetch.paths.end();
}

// Waits until the background reading of path has ended, or (first_look)
// until its image's leading part is unpacked, which it then gives.
std::optional<DisketteImage> WaitForReadAhead(const std::string& path, bool first_look) {
  Prefetch& prefetch = ThePrefetch();
  if (!prefetch.thread.joinable() || !ReadAheadPath(path)) return std::nullopt;
  std::unique_lock lock(prefetch.mutex);
  prefetch.changed.wait(lock, [&] {
    return prefetch.Finished(path) ||
           (first_look && prefetch.current == path && prefetch.first_look);
  });
  if (prefetch.Finished(path)) return std::nullopt;
  return prefetch.first_look;
}

}  // namespace

void UseContainerReader(const ContainerReader* reader) {
  WaitForPrefetch();
  const std::lock_guard lock(g_reader_mutex);
  g_reader = reader;
}

const ContainerReader* GetContainerReader(std::string& error) { return LoadReader(error); }

void PrefetchContainers(const std::vector<std::string>& all_paths) {
  Prefetch& prefetch = ThePrefetch();
  if (prefetch.thread.joinable()) return;
  // Folders, devices and raw images are read as they are chosen: no thread
  // is started for them.
  std::vector<std::string> paths;
  for (const std::string& path : all_paths) {
    if (IsRegularFile(path) && !FatImageSource(path).ReadDirectory()) paths.push_back(path);
  }
  if (paths.empty()) return;
  // Every signal stays the main thread's: the reading thread blocks them
  // all (the mask is inherited), and the main thread's mask is put back.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  {
    const std::lock_guard lock(prefetch.mutex);
    prefetch.finished.clear();
    prefetch.current.clear();
    prefetch.first_look.reset();
  }
  try {
    prefetch.paths = paths;
    prefetch.thread = std::thread([&prefetch] { ReadAhead(prefetch); });
  } catch (const std::system_error&) {
    // No thread: the drive is read when it is chosen, as without one.
    prefetch.paths.clear();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void WaitForPrefetch() {
  Prefetch& prefetch = ThePrefetch();
  if (prefetch.thread.joinable() && prefetch.thread.get_id() != std::this_thread::get_id()) {
    prefetch.thread.join();
  }
}

bool ReadingAhead() {
  Prefetch& prefetch = ThePrefetch();
  if (!prefetch.thread.joinable()) return false;
  const std::lock_guard lock(prefetch.mutex);
  return prefetch.finished.size() < prefetch.paths.size();
}

std::optional<DisketteImage> ContainerSource::ReadImage(bool first_look) {
  problem_.clear();
  // A file being read in the background is not read twice at once: its
  // reading is waited for, and its verdict (kept by the reader) stands. The
  // listing of its files waits only until the image's leading part is
  // unpacked; the free space, asked before every label job, and every
  // reading after wait for the whole.
  if (!index_) {
    if (std::optional<DisketteImage> image = WaitForReadAhead(path_, first_look)) return image;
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

std::optional<std::vector<dos::DirEntry>> ContainerSource::ReadDirectory() {
  std::optional<DisketteImage> image = ReadImage(true);
  if (!image) return std::nullopt;
  dos::MemoryVolume volume(image->bytes, image->size);
  auto entries = dos::ReadFatRoot(volume);
  if (!entries) problem_ = "no readable FAT12 or FAT16 diskette in the " + image->kind;
  return entries;
}

std::optional<std::uint64_t> ContainerSource::FreeBytes() {
  std::optional<DisketteImage> image = ReadImage();
  if (!image) return std::nullopt;
  dos::MemoryVolume volume(image->bytes, image->size);
  auto bytes = dos::ReadFatFreeBytes(volume);
  if (!bytes) problem_ = "no readable FAT12 or FAT16 diskette in the " + image->kind;
  return bytes;
}

}  // namespace quentaro::host
