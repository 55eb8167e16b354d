/*
 * Works out the shapes of the copying animation for a given frame number. Frame turns the number
 * into a progress from 0 to 1, which sets the sheet's place on an arc and its tilt, and stacks the
 * shapes so that the sheet passes between the back and the front of each folder. Nothing is kept
 * between calls: the caller holds the number and steps it with NextFrame.
 */
#include "CopyFrames.h"

#include <cmath>

namespace CopyFrames {
namespace {

struct TRect {
    double left;
    double top;
    double width;
    double height;
    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
    TPoint Centre() const { return {left + width / 2, top + height / 2}; }
};

constexpr TRect kSourceFolder{38, 24, 48, 32};
constexpr TRect kDestinationFolder{186, 24, 48, 32};
constexpr double kSheetWidth = 15;
constexpr double kSheetHeight = 19;
constexpr double kFlightHeight = 26;
constexpr double kTiltDegrees = 24;
// Fading copies of the sheet a little behind it on its way.
constexpr double kTrailSpacing = 0.06;
constexpr int kTrailLength = 2;
constexpr double kPi = 3.14159265358979323846;

constexpr TColour kFolderEdge{176, 124, 18};
constexpr TColour kFolderBack{226, 170, 40};
constexpr TColour kFolderFrontLight{255, 228, 130};
constexpr TColour kFolderFrontDark{244, 190, 60};
constexpr TColour kSheetEdge{120, 120, 140};
constexpr TColour kSheetLine{150, 170, 210};
constexpr TColour kWhite{255, 255, 255};

// Leaves both gradient bounds at 0, which the drawing code takes as a plain fill.
TShape Plain(std::vector<TPoint> points, TColour edge, TColour fill) {
    TShape shape;
    shape.points = std::move(points);
    shape.edge = edge;
    shape.fillTop = shape.fillBottom = fill;
    return shape;
}

TShape FolderBack(const TRect& folder) {
    // The outline with its tab: for the source folder the top edge runs at 24 from x 38 to 56.24,
    // then slopes down to 28 at x 60.08.
    return Plain({{folder.left, folder.Bottom()},
                  {folder.left, folder.top},
                  {folder.left + folder.width * 0.38, folder.top},
                  {folder.left + folder.width * 0.46, folder.top + 4},
                  {folder.Right(), folder.top + 4},
                  {folder.Right(), folder.Bottom()}},
                 kFolderEdge, kFolderBack);
}

// Starts 11 below the folder's top and has its upper corners moved 3 to the right, so the front
// seems to lean open. The gradient spans exactly its height, 35 to 56 for both folders.
TShape FolderFront(const TRect& folder) {
    const double top = folder.top + 11;
    TShape front = Plain({{folder.left, folder.Bottom()},
                          {folder.left + 3, top},
                          {folder.Right() + 3, top},
                          {folder.Right(), folder.Bottom()}},
                         kFolderEdge, kFolderFrontLight);
    front.fillBottom = kFolderFrontDark;
    front.gradientTop = top;
    front.gradientBottom = folder.Bottom();
    return front;
}

TPoint SheetCentre(double progress) {
    const TPoint from = kSourceFolder.Centre();
    const TPoint to = kDestinationFolder.Centre();
    // A parabola that is 0 at both ends and kFlightHeight in the middle. At progress 0.5 the lift
    // is 26, so the centre moves from (62, 40) to (136, 14). Measuring from from.y alone works
    // because both folders stand at the same height.
    const double lift = 4 * kFlightHeight * progress * (1 - progress);
    return {from.x + (to.x - from.x) * progress, from.y - lift};
}

// The sheet, tilted on its way, and its ruled lines.
void AddSheet(std::vector<TShape>& shapes, double progress, double opacity) {
    const TPoint centre = SheetCentre(progress);
    // Runs from -24 degrees at the start through 0 in the middle to 24 at the end, in radians.
    const double angle = kTiltDegrees * (2 * progress - 1) * kPi / 180;
    // Turns a point given relative to the sheet's centre by the angle, then moves it into clip
    // coordinates.
    const auto place = [&](double x, double y) {
        return TPoint{centre.x + x * std::cos(angle) - y * std::sin(angle),
                      centre.y + x * std::sin(angle) + y * std::cos(angle)};
    };
    const double left = -kSheetWidth / 2;
    const double top = -kSheetHeight / 2;
    const double right = left + kSheetWidth;
    const double bottom = top + kSheetHeight;
    TShape sheet =
        Plain({place(left, top), place(right, top), place(right, bottom), place(left, bottom)},
              kSheetEdge, kWhite);
    sheet.opacity = opacity;
    shapes.push_back(sheet);
    // y runs from -5.5 in steps of 3 while below 7.5, which gives five lines, the last at 6.5.
    for (double y = top + 4; y < bottom - 2; y += 3) {
        TShape line;
        line.points = {place(left + 3, y), place(right - 3, y)};
        line.filled = false;
        line.edge = kSheetLine;
        line.opacity = opacity;
        shapes.push_back(line);
    }
}

} // namespace

int NextFrame(int frame) {
    // A number past the end also goes back to the first frame.
    return frame >= LastFrame ? FirstFrame : frame + 1;
}

std::vector<TShape> Frame(int frame) {
    // Frame 1 gives 0, frame 16 gives 0.5 and frame 31 gives 1. The cast keeps the division from
    // being done in whole numbers.
    const double progress = double(frame - FirstFrame) / (LastFrame - FirstFrame);
    std::vector<TShape> shapes{FolderBack(kSourceFolder), FolderBack(kDestinationFolder)};
    // The farthest copy comes first, so nearer ones cover it: opacity 0.5 / 3 two steps behind,
    // 0.25 one step behind. Copies that would lie before the start are left out.
    for (int step = kTrailLength; step >= 1; --step) {
        const double trailProgress = progress - step * kTrailSpacing;
        if (trailProgress > 0) {
            AddSheet(shapes, trailProgress, 0.5 / (step + 1));
        }
    }
    AddSheet(shapes, progress, 1.0);
    // The fronts come last and cover the lower part of the sheet, so it seems to rise out of one
    // folder and sink into the other.
    shapes.push_back(FolderFront(kSourceFolder));
    shapes.push_back(FolderFront(kDestinationFolder));
    return shapes;
}

} // namespace CopyFrames
