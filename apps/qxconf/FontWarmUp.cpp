#include "FontWarmUp.h"

#if defined(__linux__)
#include <dlfcn.h>
#include <malloc.h>
#endif

FontWarmUp::FontWarmUp() {
#if defined(__linux__)
  // fontconfig is already loaded with the toolkit's libraries when it uses it; its
  // configuration is made once per process, and the toolkit's own call then finds it made.
  using Init = int (*)();
  const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
  if (init == nullptr) {
    return;
  }
  // Every thread allocates from the one heap: a thread's own heap would keep its pages
  // (the configuration stays allocated for the life of the process) beside the main one.
  mallopt(M_ARENA_MAX, 1);
  m_thread = std::thread([init] { init(); });
#endif
}

FontWarmUp::~FontWarmUp() {
  finish();
}

void FontWarmUp::finish() {
  if (m_thread.joinable()) {
    m_thread.join();
  }
}
