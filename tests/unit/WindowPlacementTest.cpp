/*
 * Checks where the window opens and how its place is remembered. fitWindow turns an optional
 * stored rectangle, the screen's free area and the natural and minimum sizes into a rectangle
 * inside that area. Settings carries the same rectangle through config.ini, and hands back none
 * when the file has no usable one, which fitWindow treats like a first start.
 */
#include <gtest/gtest.h>

#include <optional>

#include "TempDir.h"
#include "form/FormModel.h"
#include "shell/Settings.h"
#include "shell/ShellControls.h"
#include "shell/WindowPlacement.h"

using namespace qx;
using shell::WindowRect;

namespace {

// The window's natural size and its minimum.
constexpr int kNaturalWidth = 727;
constexpr int kNaturalHeight = 587;
constexpr int kMinimumWidth = 600;
constexpr int kMinimumHeight = 400;

// Rectangles are given as left, top, width and height; an empty stored value stands for a first
// start.
struct PlacementCase {
  const char* what;
  std::optional<WindowRect> stored;
  WindowRect area;
  WindowRect expected;
};

}  // namespace

TEST(WindowPlacement, TheWindowOpensWhollyInsideTheScreensFreeArea) {
  // Centring halves the free space and drops the remainder: (1280 - 727) / 2 gives 276 and (720 -
  // 587) / 2 gives 66. A window past the far edges is moved back to 1280 - 727 = 553 and 720 - 587
  // = 133. The area need not begin at 0: on the second screen a left of 1900 becomes 1920 and a
  // top of 0 becomes 32.
  const PlacementCase cases[] = {
      {"first start on a large screen: natural size, centred", std::nullopt, {0, 0, 1280, 720}, {276, 66, 727, 587}},
      // 1024 x 600 at scale 1.25: centred at its natural height it stood 53 px above the screen.
      {"first start on a low screen: as high as the screen, from its top",
       std::nullopt,
       {0, 0, 819, 480},
       {46, 0, 727, 480}},
      {"where it closed, when that is on the screen",
       WindowRect{100, 50, 800, 500},
       {0, 0, 1280, 720},
       {100, 50, 800, 500}},
      {"above the screen: moved down to its top", WindowRect{10, -68, 727, 587}, {0, 0, 1280, 720}, {10, 0, 727, 587}},
      {"past the right and bottom edges: moved back in",
       WindowRect{1200, 700, 727, 587},
       {0, 0, 1280, 720},
       {553, 133, 727, 587}},
      {"larger than the screen it opens on: made to fit it",
       WindowRect{-5, -5, 2000, 1400},
       {0, 0, 819, 480},
       {0, 0, 819, 480}},
      {"smaller than the minimum: the minimum", WindowRect{40, 40, 100, 80}, {0, 0, 1280, 720}, {40, 40, 600, 400}},
      {"a second screen to the right, with a panel at its top",
       WindowRect{1900, 0, 727, 587},
       {1920, 32, 1280, 688},
       {1920, 32, 727, 587}},
      {"a stored size of nothing counts as none", WindowRect{5, 5, 0, 0}, {0, 0, 1280, 720}, {276, 66, 727, 587}},
      {"a screen smaller than the minimum: the screen wins", std::nullopt, {0, 0, 500, 300}, {0, 0, 500, 300}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::fitWindow(c.stored, c.area, kNaturalWidth, kNaturalHeight, kMinimumWidth, kMinimumHeight),
              c.expected)
        << c.what;
  }
}

TEST(WindowPlacement, ThePlaceIsKeptInConfigIniAndABrokenOneIsForgotten) {
  test::TempDir dir;
  form::FormModel form;
  shell::addShellControls(form);
  shell::Settings settings{dir / "config.ini", "updates.example"};
  shell::SessionState session;
  // Nothing has been saved yet, so both ways of reading must report that there is no rectangle.
  settings.ReadFormSettings(session, form);
  EXPECT_FALSE(session.window_rect);
  EXPECT_FALSE(settings.ReadWindowRect());

  // A negative left is legal, for a window partly off the screen or on one to the left, and must
  // come back unchanged.
  session.window_rect = WindowRect{-30, 12, 900, 640};
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  EXPECT_EQ(settings.ReadWindowRect(), (WindowRect{-30, 12, 900, 640}));
  // A fresh session, so the rectangle can have come from nowhere but the file.
  shell::SessionState again;
  settings.ReadFormSettings(again, form);
  EXPECT_EQ(again.window_rect, (WindowRect{-30, 12, 900, 640}));

  // A missing height, a word for a number, a negative width and a left too large for an int. One
  // bad value discards the whole rectangle; the good ones are not used by themselves.
  for (const char* broken : {"[Window]\nLeft=1\nTop=2\nWidth=300\n", "[Window]\nLeft=1\nTop=2\nWidth=wide\nHeight=4\n",
                             "[Window]\nLeft=1\nTop=2\nWidth=-300\nHeight=400\n",
                             "[Window]\nLeft=99999999999\nTop=2\nWidth=300\nHeight=400\n"}) {
    dir.write("config.ini", broken);
    EXPECT_FALSE(settings.ReadWindowRect()) << broken;
  }
}
