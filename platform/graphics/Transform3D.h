#pragma once
// A 4 x 4 transform in the phone toolkit's row-vector convention (a point is a row vector
// multiplied on the left): rotate(t, a, x, y, z) applies the rotation before t; concat(a, b)
// applies a, then b. m34 = -1/d gives a perspective seen from distance d.
//
// project() maps a point of the plane z = 0 through the transform with the perspective divide;
// affineFit() is the 2D transform through three projected corners of a rectangle, which is what
// the 2D renderer draws (exact without perspective, a close parallelogram with it).
#include <cmath>

#include "platform/graphics/Geometry.h"

namespace gfx {

struct Transform3D {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Transform3D identity() { return {}; }
    bool isIdentity() const {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (m[i][j] != (i == j ? 1.0 : 0.0)) return false;
        return true;
    }
    static Transform3D makeTranslation(double x, double y, double z) {
        Transform3D t;
        t.m[3][0] = x; t.m[3][1] = y; t.m[3][2] = z;
        return t;
    }
    static Transform3D makeScale(double x, double y, double z) {
        Transform3D t;
        t.m[0][0] = x; t.m[1][1] = y; t.m[2][2] = z;
        return t;
    }
    static Transform3D makeRotation(double angle, double x, double y, double z) {
        Transform3D t;
        const double len = std::sqrt(x * x + y * y + z * z);
        if (len == 0) return t;
        x /= len; y /= len; z /= len;
        const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
        // Row-vector form of the rotation about (x, y, z).
        t.m[0][0] = x * x * k + c;     t.m[0][1] = x * y * k + z * s; t.m[0][2] = x * z * k - y * s;
        t.m[1][0] = y * x * k - z * s; t.m[1][1] = y * y * k + c;     t.m[1][2] = y * z * k + x * s;
        t.m[2][0] = z * x * k + y * s; t.m[2][1] = z * y * k - x * s; t.m[2][2] = z * z * k + c;
        return t;
    }
    // a, then b.
    static Transform3D concat(const Transform3D& a, const Transform3D& b) {
        Transform3D r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
                r.m[i][j] = s;
            }
        return r;
    }
    static Transform3D rotate(const Transform3D& t, double angle, double x, double y, double z) {
        return concat(makeRotation(angle, x, y, z), t);
    }
    static Transform3D scale(const Transform3D& t, double x, double y, double z) { return concat(makeScale(x, y, z), t); }
    static Transform3D translate(const Transform3D& t, double x, double y, double z) {
        return concat(makeTranslation(x, y, z), t);
    }
    static Transform3D fromAffine(const AffineTransform& a) {
        Transform3D t;
        t.m[0][0] = a.a; t.m[0][1] = a.b; t.m[1][0] = a.c; t.m[1][1] = a.d; t.m[3][0] = a.tx; t.m[3][1] = a.ty;
        return t;
    }

    Point project(Point p) const {
        const double x = p.x * m[0][0] + p.y * m[1][0] + m[3][0];
        const double y = p.x * m[0][1] + p.y * m[1][1] + m[3][1];
        double w = p.x * m[0][3] + p.y * m[1][3] + m[3][3];
        if (std::fabs(w) < 1e-9) w = 1e-9;
        return {x / w, y / w};
    }
    // The 2D transform through the projections of r's top-left, top-right and bottom-left corners.
    AffineTransform affineFit(const Rect& r) const {
        const Point p0 = project({r.minX(), r.minY()}), p1 = project({r.maxX(), r.minY()}), p2 = project({r.minX(), r.maxY()});
        const double w = r.width() != 0 ? r.width() : 1, h = r.height() != 0 ? r.height() : 1;
        AffineTransform t{(p1.x - p0.x) / w, (p1.y - p0.y) / w, (p2.x - p0.x) / h, (p2.y - p0.y) / h, 0, 0};
        // Through p0 at r's origin.
        const Point o = t.applyVector({r.minX(), r.minY()});
        t.tx = p0.x - o.x;
        t.ty = p0.y - o.y;
        return t;
    }
    // Whether the plane's front faces the viewer (its normal points towards -z after the turn).
    bool facesViewer() const {
        const double nz = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        return nz >= 0;
    }
};

}  // namespace gfx
