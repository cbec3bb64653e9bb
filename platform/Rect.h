#pragma once
// Points and rectangles in float coordinates. A rectangle is inclusive: (0, 0)-(599, 127) covers
// 600 x 128 pixels, so Width() is right - left, one less than the number of pixel columns.

#include <algorithm>

#include "platform/SupportDefs.h"

class BPoint {
 public:
  float x = 0.0f;
  float y = 0.0f;

  constexpr BPoint() = default;
  constexpr BPoint(float x, float y) : x(x), y(y) {}

  constexpr void Set(float newX, float newY) {
    x = newX;
    y = newY;
  }

  constexpr BPoint operator+(const BPoint& other) const { return {x + other.x, y + other.y}; }
  constexpr BPoint operator-(const BPoint& other) const { return {x - other.x, y - other.y}; }
  constexpr BPoint& operator+=(const BPoint& other) {
    x += other.x;
    y += other.y;
    return *this;
  }
  constexpr BPoint& operator-=(const BPoint& other) {
    x -= other.x;
    y -= other.y;
    return *this;
  }
  friend constexpr bool operator==(const BPoint&, const BPoint&) = default;
};

class BRect {
 public:
  float left = 0.0f;
  float top = 0.0f;
  float right = -1.0f;
  float bottom = -1.0f;

  // The default rectangle is invalid (right of it is left of its left edge): it covers nothing.
  constexpr BRect() = default;
  constexpr BRect(float left, float top, float right, float bottom)
      : left(left), top(top), right(right), bottom(bottom) {}
  constexpr BRect(BPoint leftTop, BPoint rightBottom)
      : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

  constexpr void Set(float l, float t, float r, float b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }

  constexpr float Width() const { return right - left; }
  constexpr float Height() const { return bottom - top; }
  constexpr int32 IntegerWidth() const { return static_cast<int32>(right - left); }
  constexpr int32 IntegerHeight() const { return static_cast<int32>(bottom - top); }
  constexpr bool IsValid() const { return left <= right && top <= bottom; }

  constexpr BPoint LeftTop() const { return {left, top}; }
  constexpr BPoint RightBottom() const { return {right, bottom}; }

  constexpr BRect& OffsetBy(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
  }
  constexpr BRect& OffsetBy(BPoint delta) { return OffsetBy(delta.x, delta.y); }
  constexpr BRect OffsetByCopy(float dx, float dy) const { return BRect(*this).OffsetBy(dx, dy); }
  constexpr BRect OffsetByCopy(BPoint delta) const { return OffsetByCopy(delta.x, delta.y); }
  constexpr BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
  constexpr BRect& OffsetTo(BPoint where) { return OffsetTo(where.x, where.y); }

  // Positive insets shrink the rectangle on every side, negative ones grow it.
  constexpr BRect& InsetBy(float dx, float dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
    return *this;
  }
  constexpr BRect InsetByCopy(float dx, float dy) const { return BRect(*this).InsetBy(dx, dy); }

  constexpr bool Contains(BPoint p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  constexpr bool Contains(const BRect& r) const {
    return r.IsValid() && r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  constexpr bool Intersects(const BRect& r) const { return (*this & r).IsValid(); }

  // Intersection; invalid when the two do not overlap.
  constexpr BRect operator&(const BRect& r) const {
    return {std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
            std::min(bottom, r.bottom)};
  }
  // The smallest rectangle holding both; an invalid operand does not count.
  constexpr BRect operator|(const BRect& r) const {
    if (!IsValid()) return r;
    if (!r.IsValid()) return *this;
    return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
            std::max(bottom, r.bottom)};
  }
  friend constexpr bool operator==(const BRect&, const BRect&) = default;
};
