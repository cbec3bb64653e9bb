#include "platform/system/SystemInfoReader.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"
#include "platform/system/MeminfoParser.h"

namespace {

// Keeps /proc/meminfo open and rereads it from the start on every call, into a buffer of its
// own: sampled ten times a second for as long as the program runs, this must not allocate.
class MeminfoReader {
 public:
  std::optional<kestrin::MemoryPages> Read() {
    std::lock_guard lock(mutex_);
    const std::optional<std::string_view> text = ReadText();
    return text ? kestrin::ParseMeminfo(*text) : std::nullopt;
  }

 private:
  // A failed read may mean a descriptor gone stale; one fresh open decides whether it was.
  // The first call gets here too, since nothing is opened before it.
  std::optional<std::string_view> ReadText() {
    if (const ssize_t length = ReadFromStart(); length > 0)
      return std::string_view(buffer_.data(), static_cast<std::size_t>(length));
    file_.Reset(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    if (const ssize_t length = ReadFromStart(); length > 0)
      return std::string_view(buffer_.data(), static_cast<std::size_t>(length));
    return std::nullopt;
  }

  // A text longer than the buffer is cut; the fields read come first, and the parser ignores a
  // line cut short.
  ssize_t ReadFromStart() {
    if (file_.Get() < 0) return -1;
    return kestrin::RetryOnInterrupt(
        [this] { return ::pread(file_.Get(), buffer_.data(), buffer_.size(), 0); });
  }

  std::mutex mutex_;
  kestrin::UniqueFd file_;
  std::array<char, 16384> buffer_{};
};

std::optional<kestrin::MemoryPages> ReadSysinfo() {
  struct sysinfo counts {};
  if (::sysinfo(&counts) != 0 || counts.totalram == 0) return std::nullopt;
  return kestrin::PagesFromSysinfo(counts.totalram, counts.freeram, counts.bufferram,
                                   counts.mem_unit);
}

std::optional<kestrin::MemoryPages> ReadSystem() {
  static MeminfoReader reader;
  if (const auto pages = reader.Read()) return pages;
  return ReadSysinfo();
}

}  // namespace

namespace kestrin {

system_info WithGuarantees(system_info record) {
  record.max_pages = std::max<int64>(record.max_pages, 1);
  record.used_pages = std::clamp<int64>(record.used_pages, 0, record.max_pages);
  record.swap_pages = std::max<int64>(record.swap_pages, 0);
  record.swap_used_pages = std::clamp<int64>(record.swap_used_pages, 0, record.swap_pages);
  return record;
}

status_t ReadSystemInfo(system_info& record) {
  const std::optional<MemoryPages> pages = ReadSystem();
  record = WithGuarantees(pages ? system_info{pages->maxPages, pages->usedPages, pages->swapPages,
                                                    pages->swapUsedPages}
                                      : system_info{});
  return pages ? B_OK : B_ERROR;
}

}  // namespace kestrin
