#include "shell/WindowPlacement.h"

#include <algorithm>

namespace qx::shell {
namespace {

// A length at least the minimum and at most the room, the room winning when it is smaller.
int fitLength(int wanted, int minimum, int room) {
  return std::max(1, std::min(std::max(wanted, minimum), room));
}

// A start that keeps [start, start + length) inside [areaStart, areaStart + room).
int fitStart(int start, int length, int areaStart, int room) {
  return std::clamp(start, areaStart, areaStart + std::max(0, room - length));
}

}  // namespace

WindowRect fitWindow(const std::optional<WindowRect>& stored, const WindowRect& area, int naturalWidth,
                     int naturalHeight, int minimumWidth, int minimumHeight) {
  WindowRect placed;
  const bool known = stored && stored->width > 0 && stored->height > 0;
  placed.width = fitLength(known ? stored->width : naturalWidth, minimumWidth, area.width);
  placed.height = fitLength(known ? stored->height : naturalHeight, minimumHeight, area.height);
  const int left = known ? stored->left : area.left + (area.width - placed.width) / 2;
  const int top = known ? stored->top : area.top + (area.height - placed.height) / 2;
  placed.left = fitStart(left, placed.width, area.left, area.width);
  placed.top = fitStart(top, placed.height, area.top, area.height);
  return placed;
}

}  // namespace qx::shell
