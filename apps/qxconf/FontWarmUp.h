#pragma once

#include <thread>

// Reads the system's font configuration on a thread of its own while the toolkit connects
// to the window system; the window's first text would otherwise wait for it (fontconfig
// parses some fifty configuration files and maps its caches). Where the toolkit finds its
// fonts without fontconfig, this does nothing.
class FontWarmUp {
 public:
  FontWarmUp();
  ~FontWarmUp();
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

  // Waits until the configuration is read. Called before the first widget is made, so that
  // the toolkit never reads it a second time alongside.
  void finish();

 private:
  std::thread m_thread;
};
