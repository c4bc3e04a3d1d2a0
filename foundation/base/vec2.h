#pragma once
// vec2: a point or a size of two doubles, in logical units unless a name says otherwise. The
// lowest layer holds it because input events and mouse bindings carry positions in it; the
// rectangles and colours built on it live in render/.

struct vec2 {
    double x = 0;
    double y = 0;

    friend constexpr vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr vec2 operator*(vec2 a, double f) { return {a.x * f, a.y * f}; }
    friend constexpr vec2 operator/(vec2 a, double f) { return {a.x / f, a.y / f}; }
    vec2& operator+=(vec2 b) {
        x += b.x;
        y += b.y;
        return *this;
    }
    vec2& operator-=(vec2 b) {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    friend constexpr bool operator==(vec2, vec2) = default;
};
