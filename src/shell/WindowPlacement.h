#pragma once

#include <optional>

namespace qx::shell {

// A window's place and size on the desktop, in the toolkit's device-independent pixels.
struct WindowRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// Where the main window opens: the place and size it had when it last closed (config.ini
// [Window]), or its natural size centred, in either case made to fit the free area of the
// screen it opens on: no larger than the area and never in part outside it, so that the
// title strip with its close button and the foot of every page can be reached. A stored
// size below the window's minimum is taken as the minimum.
WindowRect fitWindow(const std::optional<WindowRect>& stored, const WindowRect& area, int naturalWidth,
                     int naturalHeight, int minimumWidth, int minimumHeight);

}  // namespace qx::shell
