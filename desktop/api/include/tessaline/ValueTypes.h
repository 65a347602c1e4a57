#pragma once

// Plain value structs carried by Variant; copied by value, all fields zero
// unless given.

namespace Tessaline {

// Channels 0 to 255; alpha 255 is opaque.
struct Color {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    Color() = default;
    Color(int r, int g, int b, int a = 255) : red(r), green(g), blue(b), alpha(a) {}
};

struct Point {
    int x = 0;
    int y = 0;
    Point() = default;
    Point(int px, int py) : x(px), y(py) {}
};

struct PointF {
    double x = 0;
    double y = 0;
    PointF() = default;
    PointF(double px, double py) : x(px), y(py) {}
};

// Empty when both width and height are 0.
struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Rectangle() = default;
    Rectangle(int rx, int ry, int w, int h) : x(rx), y(ry), width(w), height(h) {}
    bool isEmpty() const { return width == 0 && height == 0; }
};

struct RectangleF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    RectangleF() = default;
    RectangleF(double rx, double ry, double w, double h) : x(rx), y(ry), width(w), height(h) {}
};

// Also used for pairs such as a near and far clip plane.
struct Vector2D {
    double x = 0;
    double y = 0;
    Vector2D() = default;
    Vector2D(double vx, double vy) : x(vx), y(vy) {}
};

struct Vector3D {
    double x = 0;
    double y = 0;
    double z = 0;
    Vector3D() = default;
    Vector3D(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
};

// Six numbers kept and written in their order.
struct Box3D {
    double values[6] = {0, 0, 0, 0, 0, 0};
    Box3D() = default;
    Box3D(double a, double b, double c, double d, double e, double f) : values{a, b, c, d, e, f} {}
};

} // namespace Tessaline
