// Where the presenter places a frame in a window under each fit, and the way back from a
// pixel of the window to the frame pixel shown there (the mouse's mapping).
#include <gtest/gtest.h>

#include "platform/present.h"

namespace {

TEST(PresentPlace, EachFitPlacesTheFrame) {
  const struct {
    PresentFit fit;
    int outputWidth, outputHeight, width, height;
    PresentPlace expected;
  } kCases[] = {
      {PresentFit::kCentred, 800, 600, 640, 480, {80, 60, 640, 480}},
      {PresentFit::kCentred, 320, 200, 640, 480, {-160, -140, 640, 480}},  // cut where smaller
      {PresentFit::kFill, 1920, 1080, 640, 480, {240, 0, 1440, 1080}},     // bands left and right
      {PresentFit::kFill, 1280, 1024, 640, 480, {0, 32, 1280, 960}},       // above and below
      {PresentFit::kFill, 1024, 768, 640, 480, {0, 0, 1024, 768}},
      {PresentFit::kFill, 1366, 768, 640, 480, {171, 0, 1024, 768}},
      {PresentFit::kFill, 1000, 1000, 640, 480, {0, 125, 1000, 750}},
      {PresentFit::kFill, 320, 240, 640, 480, {0, 0, 320, 240}},           // scaled down to fit
      {PresentFit::kFill, 1920, 1080, 800, 600, {240, 0, 1440, 1080}},
      {PresentFit::kWholeFactor, 1920, 1080, 640, 480, {320, 60, 1280, 960}},
      {PresentFit::kWholeFactor, 1279, 1000, 640, 480, {319, 260, 640, 480}},
      {PresentFit::kWholeFactor, 500, 400, 640, 480, {-70, -40, 640, 480}},  // never below its own size
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.fit) << " " << c.outputWidth << "x" << c.outputHeight);
    const PresentPlace place = PresentPlaceFrame(c.fit, c.outputWidth, c.outputHeight, c.width, c.height);
    EXPECT_EQ(place.left, c.expected.left);
    EXPECT_EQ(place.top, c.expected.top);
    EXPECT_EQ(place.width, c.expected.width);
    EXPECT_EQ(place.height, c.expected.height);
  }
}

// Every shown pixel maps to a frame pixel whose copies cover it: each frame pixel shows in a
// run of whole output pixels, the runs in order with no gap, and outside the frame the
// mapping goes on past its edges.
TEST(PresentPlace, TheWayBackFindsThePixelShownThere) {
  for (const PresentPlace place : {PresentPlace{240, 0, 1440, 1080}, PresentPlace{0, 0, 1024, 768},
                                   PresentPlace{320, 60, 1280, 960}, PresentPlace{80, 60, 640, 480}}) {
    SCOPED_TRACE(::testing::Message() << place.width << "x" << place.height);
    int last = -1;
    for (int x = place.left; x < place.left + place.width; ++x) {
      int frameX = 0, frameY = 0;
      PresentOutputToFrame(place, 640, 480, x, place.top, &frameX, &frameY);
      EXPECT_TRUE(frameX == last || frameX == last + 1) << x;
      last = frameX;
      // The shown pixel's centre lies in the frame pixel's scaled copy.
      const double centre = (x - place.left + 0.5) * 640.0 / place.width;
      EXPECT_LE(frameX, centre);
      EXPECT_GT(frameX + 1, centre);
    }
    EXPECT_EQ(last, 639);
    int frameX = 0, frameY = 0;
    PresentOutputToFrame(place, 640, 480, place.left - 1, place.top + place.height, &frameX, &frameY);
    EXPECT_EQ(frameX, -1);
    EXPECT_EQ(frameY, 480);
  }
}

}  // namespace
