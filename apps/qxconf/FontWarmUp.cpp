#include "FontWarmUp.h"

#if defined(QX_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

FontWarmUp::FontWarmUp() {
#if defined(QX_HAVE_FONTCONFIG)
  // The library makes its configuration once per process and is safe to call from any
  // thread; the toolkit's own call then finds it made.
  m_thread = std::thread([] { FcInit(); });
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
