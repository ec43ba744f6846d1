#include "report/TextCache.h"

#include "report/TextBlock.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace kestrel::report {

namespace {
constexpr qsizetype kMaxBlocks = 4096;
constexpr double kWidthSlackPx = 0.01;

std::shared_ptr<TextCache>& threadCache() {
    thread_local std::shared_ptr<TextCache> cache;
    return cache;
}
} // namespace

std::shared_ptr<const TextBlock> TextCache::get(const QString& text, const Font& font,
                                                const Font& fallback, double wrapWidthPx,
                                                bool rightToLeft) {
    const bool barcode = FontResolver::isBarcode(font.name);
    const double wrap = barcode || wrapWidthPx <= 0 ? 0 : wrapWidthPx;
    // The fallback is part of the key: reports of one thread share the cache and may differ
    // in their default face.
    Key key{text,
            font.name,
            fallback.name,
            font.size,
            fallback.size,
            std::llround(wrap * 1000),
            static_cast<int>(font.style.toInt()),
            rightToLeft};
    if (auto it = blocks_.constFind(key); it != blocks_.constEnd())
        return *it;

    if (blocks_.size() >= kMaxBlocks)
        blocks_.clear();
    auto shape = [&](const Font& f, bool breakWords = false) {
        const QFont resolved = fonts_.resolve(f, fallback);
        const FontResolver::LineMetrics metrics = fonts_.lineMetrics(resolved);
        return std::make_shared<const TextBlock>(text, resolved, metrics.ascent, metrics.descent,
                                                 barcode, wrap, rightToLeft, breakWords);
    };
    std::shared_ptr<const TextBlock> block = shape(font);
    if (wrap <= 0 || (block->naturalWidthPx() <= wrap + kWidthSlackPx && !block->splitsWord())) {
        blocks_.insert(std::move(key), block);
        return block;
    }
    // A word wider than its line (a long amount in a narrow column) is never broken: the
    // whole text shrinks until its widest word fits, down to a legible size.
    Font fitted = font;
    if (fitted.size <= 0)
        fitted.size = fallback.size;
    const QFont resolved = fonts_.resolve(fitted, fallback);
    const FontResolver::LineMetrics metrics = fonts_.lineMetrics(resolved);
    double widest = 0;
    for (const QString& word :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, TextBlock(word, resolved, metrics.ascent, metrics.descent, false,
                                            0, rightToLeft)
                                      .naturalWidthPx());
    double size = widest > wrap ? fitted.size * wrap / widest : fitted.size;
    for (int step = 0; step < 8 && fitted.size > kMinFittedPoints; ++step) {
        fitted.size =
            std::max(kMinFittedPoints, std::floor(std::min(size, fitted.size - 0.25) * 4) / 4);
        block = shape(fitted);
        if (block->naturalWidthPx() <= wrap + kWidthSlackPx && !block->splitsWord())
            break;
        size = fitted.size;
    }
    // Too wide even at the smallest size: broken where it must be rather than cut off.
    if (block->naturalWidthPx() > wrap + kWidthSlackPx)
        block = shape(font, true);
    blocks_.insert(std::move(key), block);
    return block;
}

std::shared_ptr<TextCache> TextCache::shared() {
    std::shared_ptr<TextCache>& cache = threadCache();
    if (!cache)
        cache = std::make_shared<TextCache>();
    // Fonts must not outlive the font database: the main thread's cache empties with the
    // application (post routines run once, on the main thread).
    static bool clearsWithApplication = false;
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() == app->thread() && !clearsWithApplication) {
        clearsWithApplication = true;
        qAddPostRoutine([] {
            clearsWithApplication = false;
            if (threadCache())
                threadCache()->clear();
        });
    }
    return cache;
}

void TextCache::clear() {
    blocks_.clear();
    greyGlyphs_.clear();
    fonts_ = FontResolver();
}

size_t qHash(const TextCache::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.text, key.fontName, key.fallbackName, key.fontSize,
                      key.fallbackSize, key.wrapMilliPx, key.style, key.rightToLeft);
}

} // namespace kestrel::report
