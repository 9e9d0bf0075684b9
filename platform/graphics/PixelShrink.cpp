#include "platform/graphics/PixelShrink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {
namespace {

// Where one source pixel lands on one axis: w0 of it in output pixel `at`, w1 in `at + 1`.
struct Tap {
    int at;
    float w0;
    float w1;
};

// A source pixel is narrower than an output pixel (only reductions), so it touches at most two.
std::vector<Tap> taps(int n, double offset, double size, int extent) {
    std::vector<Tap> out(static_cast<size_t>(n));
    const double k = size / n;
    for (int i = 0; i < n; ++i) {
        const double a = offset + i * k, b = offset + (i + 1) * k;
        int at = std::clamp(int(std::floor(a)), 0, extent - 1);
        const double edge = at + 1;
        Tap t{at, float(std::min(b, edge) - std::max(a, double(at))), 0.f};
        if (b > edge) {
            if (at + 1 < extent) t.w1 = float(b - edge);
            else t.w0 += float(b - edge);
        }
        out[size_t(i)] = t;
    }
    return out;
}

// sums[0 .. 4n) (+)= weight x the n pixels' channels: the first row of an output row assigns,
// later ones add. Four pixels a step where the machine has 4-wide float vectors; a whole row
// (weight 1) is only added.
void addRow(float* sums, const uint8_t* px, int n, float weight, bool first) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 w = _mm_set1_ps(weight);
    auto step = [&](auto combine) {
        for (; i + 4 <= n; i += 4) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + size_t(i) * 4));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
            float* s = sums + size_t(i) * 4;
            combine(s, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            combine(s + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            combine(s + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            combine(s + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        }
    };
    if (first) step([&](float* s, __m128 p) { _mm_storeu_ps(s, _mm_mul_ps(p, w)); });
    else if (weight == 1.f) step([](float* s, __m128 p) { _mm_storeu_ps(s, _mm_add_ps(_mm_loadu_ps(s), p)); });
    else step([&](float* s, __m128 p) { _mm_storeu_ps(s, _mm_add_ps(_mm_loadu_ps(s), _mm_mul_ps(p, w))); });
#endif
    for (size_t c = size_t(i) * 4; c < size_t(n) * 4; ++c) sums[c] = (first ? 0.f : sums[c]) + float(px[c]) * weight;
}

// The source columns that one output pixel covers: whole ones between first and last, which
// are covered only wFirst and wLast of a column (the same column when first == last).
struct Span {
    int first;
    int last;
    float wFirst;
    float wLast;
};

std::vector<Span> spans(int n, double offset, double size, int extent) {
    std::vector<Span> out(static_cast<size_t>(extent));
    const double k = size / n;  // output pixels per source column
    for (int x = 0; x < extent; ++x) {
        const double s0 = std::clamp((x - offset) / k, 0.0, double(n)), s1 = std::clamp((x + 1 - offset) / k, 0.0, double(n));
        Span& sp = out[size_t(x)];
        sp.first = std::min(int(std::floor(s0)), n - 1);
        sp.last = std::max(sp.first, std::min(int(std::ceil(s1)) - 1, n - 1));
        if (sp.first == sp.last) {
            sp.wFirst = float(s1 - s0);
            sp.wLast = 0.f;
        } else {
            sp.wFirst = float(sp.first + 1 - s0);
            sp.wLast = float(s1 - sp.last);
        }
    }
    return out;
}

// out[0 .. 4 x spans) = the columns' sums gathered by the spans, times scale.
void spreadRow(const float* sums, const std::vector<Span>& spans, float scale, float* out) {
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(scale);
    for (size_t x = 0; x < spans.size(); ++x) {
        const Span& sp = spans[x];
        __m128 whole = _mm_setzero_ps();
        for (int i = sp.first + 1; i < sp.last; ++i) whole = _mm_add_ps(whole, _mm_loadu_ps(sums + size_t(i) * 4));
        __m128 v = _mm_add_ps(whole, _mm_mul_ps(_mm_loadu_ps(sums + size_t(sp.first) * 4), _mm_set1_ps(sp.wFirst)));
        if (sp.last != sp.first) v = _mm_add_ps(v, _mm_mul_ps(_mm_loadu_ps(sums + size_t(sp.last) * 4), _mm_set1_ps(sp.wLast)));
        _mm_storeu_ps(out + x * 4, _mm_mul_ps(v, k));
    }
#else
    for (size_t x = 0; x < spans.size(); ++x) {
        const Span& sp = spans[x];
        for (size_t c = 0; c < 4; ++c) {
            float v = sums[size_t(sp.first) * 4 + c] * sp.wFirst;
            for (int i = sp.first + 1; i < sp.last; ++i) v += sums[size_t(i) * 4 + c];
            if (sp.last != sp.first) v += sums[size_t(sp.last) * 4 + c] * sp.wLast;
            out[x * 4 + c] = v * scale;
        }
    }
#endif
}

// The byte of cairo's 0xAARRGGBB words that holds alpha, in memory on this machine.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int kAlphaByte = 0;
#else
constexpr int kAlphaByte = 3;
#endif

// Each pixel's four channel sums, in the words' memory order, rounded back into a word; no
// colour may exceed its alpha (premultiplied).
void packRow(const float* v, int n, uint32_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.f);
    for (; x + 4 <= n; x += 4) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m128 f = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_loadu_ps(v + size_t(x + k) * 4), half), _mm_setzero_ps()), top);
            q[k] = _mm_cvttps_epi32(f);
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        // Every pixel's alpha byte (the top byte of its little-endian word) copied into its four
        // bytes, to cap the colours with.
        static_assert(kAlphaByte == 3);
        __m128i alpha = _mm_srli_epi32(bytes, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_min_epu8(bytes, alpha));
    }
#endif
    for (; x < n; ++x) {
        const float* p = v + size_t(x) * 4;
        const float a = std::clamp(p[kAlphaByte] + 0.5f, 0.f, 255.f);
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(std::min(std::clamp(p[i] + 0.5f, 0.f, 255.f), a));
        std::memcpy(out + x, bytes, 4);
    }
}

}  // namespace

int shrunkExtent(double offset, double size) { return std::max(1, int(std::ceil(offset + size - 1e-6))); }

void shrinkPixels(const uint8_t* src, int w, int h, int srcStride, double offsetX, double offsetY, double width,
                  double height, uint8_t* dst, int dstStride) {
    const int ow = shrunkExtent(offsetX, width), oh = shrunkExtent(offsetY, height);
    const std::vector<Span> across = spans(w, offsetX, width, ow);
    // Down the rows the weights are taken in units of a whole source row (so whole rows are only
    // added), and that unit is put back across.
    std::vector<Tap> ty = taps(h, offsetY, height, oh);
    const float rowUnit = float(height / h);
    for (Tap& t : ty) {
        t.w0 = std::abs(t.w0 - rowUnit) <= rowUnit * 1e-5f ? 1.f : t.w0 / rowUnit;
        t.w1 /= rowUnit;
    }
    // Rows are summed down first (into sums over every source column), then across. `next`
    // holds the share of a source row that straddles into the following output row.
    std::vector<float> current(size_t(w) * 4), next(size_t(w) * 4), row(size_t(ow) * 4);
    bool currentEmpty = true, nextEmpty = true;
    int at = 0;
    auto emit = [&] {
        if (currentEmpty) std::fill(row.begin(), row.end(), 0.f);
        else spreadRow(current.data(), across, float(width / w) * rowUnit, row.data());
        packRow(row.data(), ow, reinterpret_cast<uint32_t*>(dst + size_t(at) * size_t(dstStride)));
        std::swap(current, next);
        currentEmpty = nextEmpty;
        nextEmpty = true;
        ++at;
    };
    for (int y = 0; y < h; ++y) {
        const Tap& t = ty[size_t(y)];
        while (at < t.at) emit();
        const uint8_t* s = src + size_t(y) * size_t(srcStride);
        addRow(current.data(), s, w, t.w0, currentEmpty);
        currentEmpty = false;
        if (t.w1 != 0.f) {
            addRow(next.data(), s, w, t.w1, true);
            nextEmpty = false;
        }
    }
    while (at < oh) emit();
}

}  // namespace gfx
