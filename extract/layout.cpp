// Text lines found in the ink at any size (see layout.h).

#include "extract/layout.h"

#include <algorithm>
#include <new>

namespace quillora::extract::helper {

namespace {

// Characters of the size looked for at each reduction are this high there.
constexpr int levelLow = 16;
constexpr int levelHigh = 32;
// The sideways spreading that joins the characters of a line (about half the
// smaller characters' height).
constexpr int joinWidth = 9;
// The smallest copy: reduced by 64, for type up to about 4000 pixels high.
constexpr std::size_t maxLevels = 7;
// A shape is a line when its tallest component is at least this share of its
// height.
constexpr double lineShare = 0.55;

Box boxOf(Boxa* boxes, int i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    return Box{x, y, w, h};
}

std::vector<Box> components(Pix* binary) {
    BoxaPtr boxes(pixConnComp(binary, nullptr, 8));
    if (!boxes)
        throw std::bad_alloc();
    std::vector<Box> out;
    const int n = boxaGetCount(boxes.get());
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(boxOf(boxes.get(), i));
    return out;
}

// Whether a component of this box on a page of `width` × `height` is a frame
// or a picture rather than type: larger than half the page both ways.
bool frame(const Box& b, int width, int height) {
    return b.width * 2 > width && b.height * 2 > height;
}

// Whether the component `i` of `pieces`, in box `b`, is a long thin stroke
// rather than type: a rule, a frame's side, the edge of a photographed sheet
// (straight or bent, level or slanted). Its pixels make a band a few pixels
// wide, far longer than wide; the flat 一 of type, at any size, is no more
// than about twelve times as long as it is thick.
bool stroke(const Box& b, Pixa* pieces, int i) {
    constexpr int shortest = 150, thinness = 30;
    const int longSide = std::max(b.width, b.height);
    if (longSide < shortest)
        return false;
    PixPtr piece(pixaGetPix(pieces, i, L_CLONE));
    l_int32 pixels = 0;
    if (piece)
        pixCountPixels(piece.get(), &pixels, nullptr);
    return static_cast<double>(longSide) * longSide >= thinness * static_cast<double>(pixels);
}

// `binary` without its frames, pictures and long strokes, which would otherwise
// hold every line inside them as one shape.
PixPtr withoutFrames(Pix* binary) {
    const int width = static_cast<int>(pixGetWidth(binary));
    const int height = static_cast<int>(pixGetHeight(binary));
    PixPtr out(pixCopy(nullptr, binary));
    if (!out)
        throw std::bad_alloc();
    Pixa* taken = nullptr;
    BoxaPtr boxes(pixConnComp(binary, &taken, 8));
    const PixaPtr pieces(taken);
    if (!boxes)
        throw std::bad_alloc();
    const int n = pieces ? boxaGetCount(boxes.get()) : 0;
    for (int i = 0; i < n; ++i) {
        const Box b = boxOf(boxes.get(), i);
        if (!frame(b, width, height) && !stroke(b, pieces.get(), i))
            continue;
        PixPtr piece(pixaGetPix(pieces.get(), i, L_CLONE));
        if (piece)
            pixRasterop(out.get(), b.x, b.y, b.width, b.height, PIX_DST & PIX_NOT(PIX_SRC),
                        piece.get(), 0, 0);
    }
    return out;
}

bool inside(const Box& inner, const Box& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The height of the tallest of `parts` (in the page's pixels) within `box` of a
// copy reduced by `scale`.
int tallestInPage(const std::vector<Box>& parts, const Box& box, int scale) {
    const Box inPage{box.x * scale - scale, box.y * scale - scale, (box.width + 2) * scale,
                     (box.height + 2) * scale};
    int tallest = 0;
    for (const Box& part : parts)
        if (part.height > tallest && inside(part, inPage))
            tallest = part.height;
    return tallest;
}

// How much of `a` lies in `b`, as a share of `a`'s area.
double shareIn(const Box& a, const Box& b) {
    if (a.width <= 0 || a.height <= 0)
        return 0;
    return sharedArea(a, b) / (static_cast<double>(a.width) * a.height);
}

Box unite(const Box& a, const Box& b) {
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return Box{left, top, std::max(a.x + a.width, b.x + b.width) - left,
               std::max(a.y + a.height, b.y + b.height) - top};
}

// Whether `b` lies on the band of the line `a` (most of the shorter one's
// height within the other's, when `bothLines`; else `b`'s middle within `a`) and
// less than a character of `a` beside it.
bool sameLine(const Box& a, const Box& b, bool bothLines) {
    const int overlap = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    const int gap = std::max(a.x, b.x) - std::min(a.x + a.width, b.x + b.width);
    const int taller = std::max(a.height, b.height);
    const int shorter = std::min(a.height, b.height);
    const bool onBand = bothLines
                            ? overlap * 2 >= shorter && taller * 2 <= shorter * 3
                            : b.y + b.height / 2 >= a.y && b.y + b.height / 2 <= a.y + a.height;
    return onBand && gap <= a.height;
}

// Whether `box` of `binary` is mostly ink: a filled shape (a colour patch, a
// bullet, a photograph's dark part), not strokes of type, which leave most of
// a line's box bare even in a bold face.
bool solid(Pix* binary, const Box& box) {
    const LeptBoxPtr region(boxCreate(box.x, box.y, box.width, box.height));
    if (!region)
        throw std::bad_alloc();
    PixPtr clipped(pixClipRectangle(binary, region.get(), nullptr));
    if (!clipped)
        return false;
    l_int32 ink = 0;
    pixCountPixels(clipped.get(), &ink, nullptr);
    const double area = static_cast<double>(pixGetWidth(clipped.get())) *
                        static_cast<double>(pixGetHeight(clipped.get()));
    return ink > area * 0.6;
}

} // namespace

std::vector<Box> inkComponents(Pix* binary) {
    const int width = static_cast<int>(pixGetWidth(binary));
    const int height = static_cast<int>(pixGetHeight(binary));
    Pixa* taken = nullptr;
    BoxaPtr boxes(pixConnComp(binary, &taken, 8));
    const PixaPtr pieces(taken);
    if (!boxes || !pieces)
        throw std::bad_alloc();
    std::vector<Box> out;
    const int n = boxaGetCount(boxes.get());
    for (int i = 0; i < n; ++i) {
        const Box b = boxOf(boxes.get(), i);
        // A speck: no side as long as the strokes of the smallest type read.
        if (b.width < 3 && b.height < 3)
            continue;
        if (frame(b, width, height) || stroke(b, pieces.get(), i))
            continue;
        out.push_back(b);
    }
    return out;
}

std::vector<Box> inkLines(Pix* binary, int minHeight) {
    // The copies reduced by 2, 4, 8, …: each pixel dark when any of the four it
    // stands for is; the page's frames left out.
    std::vector<PixPtr> levels;
    levels.push_back(withoutFrames(binary));
    binary = levels.back().get();
    while (levels.size() < maxLevels &&
           std::min(pixGetWidth(levels.back().get()), pixGetHeight(levels.back().get())) >=
               2 * levelLow) {
        PixPtr reduced(pixReduceRankBinary2(levels.back().get(), 1, nullptr));
        if (!reduced)
            throw std::bad_alloc();
        levels.push_back(std::move(reduced));
    }
    // The reductions join the lines of small type into one component; whether a
    // shape's characters are as high as the shape is judged on the page itself.
    const std::vector<Box> pageParts = components(binary);
    std::vector<Box> lines;
    for (std::size_t level = levels.size(); level-- > 0;) {
        const int scale = 1 << level;
        if (levelHigh * scale < minHeight)
            break;
        Pix* page = levels[level].get();
        PixPtr joined(pixDilateBrick(nullptr, page, joinWidth, 1));
        if (!joined)
            throw std::bad_alloc();
        const std::vector<Box> parts = components(page);
        std::vector<Box> found, rest;
        for (const Box& shape : components(joined.get())) {
            int tallest = 0;
            int left = shape.x + shape.width, right = shape.x;
            for (const Box& part : parts)
                if (inside(part, shape)) {
                    tallest = std::max(tallest, part.height);
                    left = std::min(left, part.x);
                    right = std::max(right, part.x + part.width);
                }
            if (right <= left)
                continue;
            // Around the ink the spreading joined.
            const Box ink{left, shape.y, right - left, shape.height};
            const bool line =
                shape.height >= levelLow && shape.height <= levelHigh * 2 &&
                tallest >= lineShare * shape.height && tallest >= levelLow &&
                tallestInPage(pageParts, ink, scale) >= lineShare * shape.height * scale;
            (line ? found : rest).push_back(ink);
        }
        // The marks beside a line too small to be lines themselves (a comma, a
        // full stop, a flat 一) are part of it, taken on from the nearest out.
        for (bool grown = true; grown;) {
            grown = false;
            for (auto mark = rest.begin(); mark != rest.end() && !grown; ++mark)
                for (Box& line : found)
                    if (mark->height <= line.height && sameLine(line, *mark, false)) {
                        line = unite(line, *mark);
                        rest.erase(mark);
                        grown = true;
                        break;
                    }
        }
        for (const Box& ink : found) {
            // In the page's pixels.
            const Box line{ink.x * scale, ink.y * scale, ink.width * scale, ink.height * scale};
            if (line.height < minHeight || solid(binary, line))
                continue;
            if (std::any_of(lines.begin(), lines.end(),
                            [&](const Box& known) { return shareIn(line, known) > 0.5; }))
                continue;
            lines.push_back(line);
        }
    }
    // A line's pieces on one band less than a character apart (split at the
    // wide space of a full-width comma, or found at two reductions, their
    // characters being of slightly different heights) are one line.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < lines.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < lines.size() && !merged; ++j)
                if (sameLine(lines[i], lines[j], true)) {
                    lines[i] = unite(lines[i], lines[j]);
                    lines.erase(lines.begin() + static_cast<long>(j));
                    merged = true;
                }
    }
    std::sort(lines.begin(), lines.end(),
              [](const Box& a, const Box& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return lines;
}

} // namespace quillora::extract::helper
