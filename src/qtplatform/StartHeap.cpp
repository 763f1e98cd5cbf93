#include "qtplatform/StartHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_OTHER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QX_OTHER_ALLOCATOR 1
#endif

// Only glibc's own allocator grows the heap by the program break; mallinfo2 came with 2.33.
#if defined(__linux__) && defined(__GLIBC__) && !defined(QX_OTHER_ALLOCATOR)
#if __GLIBC_PREREQ(2, 33)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define QX_START_HEAP 1
#endif
#endif

namespace qx::qt {

#if defined(QX_START_HEAP)
namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
// How far the heap grows beyond its end at once while the start runs: more than a start
// allocates, and only address space until it is written.
constexpr std::size_t kReserve = std::size_t{8} << 20;
// glibc's own padding of the heap's growth (M_TOP_PAD), restored afterwards.
constexpr int kDefaultPad = 128 * 1024;
// Below glibc's threshold for allocations that are mapped on their own.
constexpr std::uintptr_t kPiece = 64 * 1024;
// A chunk's header before the memory malloc hands out, and its size word.
constexpr std::uintptr_t kChunkHeader = 2 * sizeof(std::size_t);
constexpr std::uintptr_t kSizeWord = sizeof(std::size_t);

bool largePagesOnRequest() {
  std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
  if (file == nullptr) {
    return false;
  }
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // "always [madvise] never". With [always] the heap's pages are large whatever it does.
  return read && std::strstr(line, "[madvise]") != nullptr;
}

std::uintptr_t programBreak() {
  return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// Where the heap's free end (its top chunk) starts: it ends at the program break.
std::uintptr_t topChunk() {
  return programBreak() - mallinfo2().keepcost;
}

}  // namespace
#endif

StartHeap::StartHeap() {
#if defined(QX_START_HEAP)
  if (!largePagesOnRequest()) {
    return;
  }
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  m_padded = true;
  // Allocations that are never written take the heap's free end up to the next large
  // page's boundary, so that what the start allocates next lies in whole large pages; the
  // first of them that does not fit grows the heap by the reserve.
  std::uintptr_t top = topChunk();
  const std::uintptr_t boundary = (top + kChunkHeader + kPiece + kLargePage - 1) & ~(kLargePage - 1);
  for (int i = 0; i < 64 && top < boundary - kChunkHeader; ++i) {
    const std::uintptr_t missing = boundary - kChunkHeader - top;
    // A chunk of `take` bytes is a request of `take` less the size word; the smallest
    // chunk malloc makes is four words, so a piece never leaves less than that behind.
    std::uintptr_t take = missing > kPiece ? kPiece : missing;
    if (missing > take && missing - take < 4 * kSizeWord) {
      take = kPiece / 2;
    }
    if (take < 4 * kSizeWord) {
      break;
    }
    void* spacer = malloc(take - kSizeWord);
    if (spacer == nullptr) {
      break;
    }
    m_spacers.push_back(spacer);
    const std::uintptr_t next = topChunk();
    // A heap that is not one contiguous range (its break moved by someone else, or mapped
    // where the break could not grow) is left as it is.
    if (next < top || next > programBreak()) {
      break;
    }
    top = next;
  }
  const std::uintptr_t end = programBreak() & ~(kLargePage - 1);
  if (top != boundary - kChunkHeader || end <= boundary) {
    finish();
    return;
  }
  if (madvise(reinterpret_cast<void*>(boundary), end - boundary, MADV_HUGEPAGE) != 0) {
    finish();
    return;
  }
  m_begin = reinterpret_cast<char*>(boundary);
#endif
}

StartHeap::~StartHeap() {
  finish();
}

void StartHeap::finish() {
#if defined(QX_START_HEAP)
  for (void* spacer : m_spacers) {
    free(spacer);
  }
  m_spacers.clear();
  if (m_padded) {
    mallopt(M_TOP_PAD, kDefaultPad);
    m_padded = false;
  }
  if (m_begin != nullptr) {
    // Gives back the heap's unused end and the free pages inside it, which splits the
    // large pages they were part of.
    malloc_trim(0);
    // From now on the heap keeps ordinary pages, and the kernel does not gather them into
    // large ones later.
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = (programBreak() + pageSize - 1) & ~(pageSize - 1);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_begin);
    if (end > begin) {
      madvise(m_begin, end - begin, MADV_NOHUGEPAGE);
    }
    m_begin = nullptr;
  }
#endif
}

}  // namespace qx::qt
