// The start's heap on the real kernel: what is allocated while it is laid out for large
// pages lies in them, and afterwards the heap keeps ordinary pages and what it held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qtplatform/StartHeap.h"

namespace {

std::string firstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

long vmstat(const std::string& name) {
  std::ifstream in("/proc/vmstat");
  std::string key;
  long value = 0;
  while (in >> key >> value) {
    if (key == name) {
      return value;
    }
  }
  return 0;
}

struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  long largePagesKiB = 0;
  bool adviseLarge = false;  // VmFlags "hg"
  bool adviseSmall = false;  // VmFlags "nh"
};

// This process's mappings that overlap [begin, end).
std::vector<Mapping> mappings(std::uintptr_t begin, std::uintptr_t end) {
  std::vector<Mapping> found;
  std::ifstream in("/proc/self/smaps");
  std::string line;
  Mapping* current = nullptr;
  while (std::getline(in, line)) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (line.find(':') == std::string::npos || line.find('-') < line.find(' ')) {
      if (head >> std::hex >> from >> dash >> to && dash == '-') {
        current = nullptr;
        if (from < end && to > begin) {
          found.push_back({from, to});
          current = &found.back();
        }
        continue;
      }
    }
    if (current == nullptr) {
      continue;
    }
    if (line.rfind("AnonHugePages:", 0) == 0) {
      current->largePagesKiB = std::stol(line.substr(14));
    } else if (line.rfind("VmFlags:", 0) == 0) {
      current->adviseLarge = line.find(" hg") != std::string::npos;
      current->adviseSmall = line.find(" nh") != std::string::npos;
    }
  }
  return found;
}

}  // namespace

TEST(StartHeap, AllocationsLieInLargePagesUntilTheStartEndsAndAreKeptAfter) {
  if (firstLine("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") == std::string::npos) {
    GTEST_SKIP() << "this system gives no large pages on request";
  }
  const long fallbacksBefore = vmstat("thp_fault_fallback");
  qx::qt::StartHeap heap;
  ASSERT_TRUE(heap.active());

  // About what a window's start allocates, in the pieces it allocates them.
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 6000; ++i) {
    blocks.push_back(std::make_unique<char[]>(500));
    std::memset(blocks.back().get(), static_cast<char>(i), 500);
  }
  const auto first = reinterpret_cast<std::uintptr_t>(blocks.front().get());
  const auto last = reinterpret_cast<std::uintptr_t>(blocks.back().get());
  long largeKiB = 0;
  for (const Mapping& mapping : mappings(first, last + 1)) {
    largeKiB += mapping.largePagesKiB;
  }
  // Where the kernel had no large page free at the moment, it gave ordinary ones.
  if (vmstat("thp_fault_fallback") == fallbacksBefore) {
    EXPECT_GE(largeKiB, 2048);
  }

  // Half of it freed, as a start frees what it used for a while.
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i].reset();
  }
  heap.finish();
  EXPECT_FALSE(heap.active());
  // The part that was laid out for large pages is now advised against them (so that the
  // kernel does not gather its small pages into large ones later); none is left for them.
  bool advisedSmall = false;
  for (const Mapping& mapping : mappings(first, last + 1)) {
    EXPECT_FALSE(mapping.adviseLarge) << std::hex << mapping.begin;
    advisedSmall = advisedSmall || mapping.adviseSmall;
  }
  EXPECT_TRUE(advisedSmall);
  for (std::size_t i = 1; i < blocks.size(); i += 2) {
    const char expected = static_cast<char>(i);
    ASSERT_EQ(blocks[i][0], expected) << i;
    ASSERT_EQ(blocks[i][499], expected) << i;
  }
  // The heap goes on serving allocations.
  auto after = std::make_unique<char[]>(100000);
  std::memset(after.get(), 1, 100000);
  heap.finish();
}
