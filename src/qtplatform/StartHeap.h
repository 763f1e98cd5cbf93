#pragma once

#include <vector>

namespace qx::qt {

// A window's start allocates some 3 MB from the heap, and every page of it is a fault the
// first time it is written; on a virtual machine a fault can cost over ten microseconds.
// For the start, the heap's next megabytes are laid out for the kernel's large pages (2 MiB,
// one fault each), where the system gives them on request (transparent huge pages in
// "madvise" mode). Once the start is over, the heap goes back to ordinary pages and gives
// back what it does not use, so that it keeps no more memory than it would have kept
// without. Elsewhere (no glibc, no Linux, large pages always or never) this does nothing.
//
// Made first in main, while the process has one thread.
class StartHeap {
 public:
  StartHeap();
  ~StartHeap();
  StartHeap(const StartHeap&) = delete;
  StartHeap& operator=(const StartHeap&) = delete;

  // Whether the heap is laid out for large pages now.
  [[nodiscard]] bool active() const { return m_begin != nullptr; }
  // Back to ordinary pages; what the heap does not use goes back to the system. Once is
  // enough; later calls do nothing.
  void finish();

 private:
  std::vector<void*> m_spacers;
  char* m_begin = nullptr;
  bool m_padded = false;
};

}  // namespace qx::qt
