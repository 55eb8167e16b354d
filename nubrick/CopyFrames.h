// The copying animation as plain shapes: a sheet of paper flies from one folder into another.
// Each system's Nubrick draws these shapes with its own toolkit, so both show the same frames.
#pragma once

#include <vector>

namespace CopyFrames {

constexpr int FirstFrame = 1;
constexpr int LastFrame = 31;
constexpr int FrameIntervalMs = 60;
// The picture is drawn for this area (and centred in the control).
constexpr int ClipWidth = 272;
constexpr int ClipHeight = 60;

struct TPoint {
    double x;
    double y;
};

struct TColour {
    int red;
    int green;
    int blue;
};

// A closed polygon (filled, with a one-pixel edge) or an open line, in clip coordinates.
struct TShape {
    std::vector<TPoint> points;
    bool filled = true;
    TColour edge{};
    // A vertical gradient from top to bottom; both the same for a plain fill.
    TColour fillTop{};
    TColour fillBottom{};
    double gradientTop = 0;
    double gradientBottom = 0;
    double opacity = 1;
};

int NextFrame(int frame);
// Every shape of the frame, in drawing order (back to front).
std::vector<TShape> Frame(int frame);

} // namespace CopyFrames
