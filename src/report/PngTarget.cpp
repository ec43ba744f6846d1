#include "report/PngTarget.h"

#include "report/PngEncoder.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace kestrel::report {

namespace {

// A page image is a megabyte or more: allocated and freed for every ticket it went back to the
// system and its pages faulted in again each time. The memory of the pages last freed waits
// here for the next ticket's; a page is handed back when its last image copy goes, from
// whichever thread that is.
class PagePool final {
public:
    // A page's memory, its size in front of it.
    struct Block {
        qsizetype capacity;
        uchar* bytes() { return reinterpret_cast<uchar*>(this) + kHeader; }
    };
    static constexpr size_t kHeader = 16; // keeps the rows as aligned as malloc's
    static_assert(sizeof(Block) <= kHeader);

    static PagePool& instance() {
        static auto* pool = new PagePool; // outlives every image, even at exit
        return *pool;
    }

    Block* take(qsizetype size) {
        {
            const std::lock_guard lock(mutex_);
            for (Block*& kept : kept_) {
                if (kept && kept->capacity >= size)
                    return std::exchange(kept, nullptr);
            }
        }
        void* memory = std::malloc(kHeader + size_t(size));
        if (!memory)
            return nullptr;
        auto* block = static_cast<Block*>(memory);
        block->capacity = size;
        return block;
    }

    static void giveBack(void* block) { instance().put(static_cast<Block*>(block)); }

private:
    // Two: the pages of a longer ticket follow each other, and a caller may keep one page
    // while the next ticket prints.
    static constexpr int kKept = 2;
    // A sheet far longer than a ticket is not worth holding on to.
    static constexpr qsizetype kLargest = 16 * 1024 * 1024;

    void put(Block* block) {
        if (block->capacity <= kLargest) {
            const std::lock_guard lock(mutex_);
            Block** smallest = nullptr;
            for (Block*& kept : kept_) {
                if (!kept) {
                    kept = std::exchange(block, nullptr);
                    break;
                }
                if (!smallest || kept->capacity < (*smallest)->capacity)
                    smallest = &kept;
            }
            if (block && smallest && (*smallest)->capacity < block->capacity)
                std::swap(block, *smallest);
        }
        std::free(block);
    }

    std::mutex mutex_;
    Block* kept_[kKept] = {};
};

// A Format_Grayscale8 page in memory lent by the pool, its dots as the last page left them;
// null when there is no memory.
QImage pooledPage(const QSize& pixels) {
    const qsizetype stride = (qsizetype(pixels.width()) + 3) / 4 * 4;
    PagePool::Block* block = PagePool::instance().take(stride * pixels.height());
    if (!block)
        return {};
    QImage image(block->bytes(), pixels.width(), pixels.height(), stride, QImage::Format_Grayscale8,
                 &PagePool::giveBack, block);
    if (image.isNull())
        PagePool::giveBack(block);
    return image;
}

} // namespace

PngTarget::PngTarget(QString path, int dpi) : path_(std::move(path)), dpi_(dpi > 0 ? dpi : 203) {}

PngTarget::~PngTarget() {
    if (painter_.isActive())
        painter_.end();
}

QString PngTarget::pagePath(int index) const {
    if (index == 0 || path_.isEmpty())
        return path_;
    const QFileInfo info(path_);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') +
           QString::number(index + 1) + QStringLiteral(".png");
}

bool PngTarget::begin(const QSizeF& pageMm, const QString& /*title*/, int /*quality*/) {
    pages_.clear();
    pixels_ = QSize(static_cast<int>(std::lround(pageMm.width() * dotsPerMm())),
                    static_cast<int>(std::lround(pageMm.height() * dotsPerMm())));
    if (pixels_.isEmpty() || pixels_.width() > 30000 || pixels_.height() > 200000) {
        error_ = QStringLiteral("page size out of range for an image");
        return false;
    }
    return startPage();
}

bool PngTarget::startPage() {
    pages_.append(pooledPage(pixels_));
    QImage& image = pages_.last();
    if (image.isNull()) {
        error_ = QStringLiteral("cannot allocate the page image");
        return false;
    }
    const int dotsPerMeter = static_cast<int>(std::lround(dpi_ / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(255u); // white; a byte fill, not a painted one
    return painter_.begin(&image);
}

bool PngTarget::finishPage() {
    painter_.end();
    const int index = static_cast<int>(pages_.size()) - 1;
    if (path_.isEmpty())
        return true;
    thread_local QByteArray png; // its capacity kept for the next page
    if (!encodeGreyPng(pages_.last(), png)) {
        error_ = QStringLiteral("cannot encode the image ") + pagePath(index);
        return false;
    }
    QSaveFile file(pagePath(index));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) < 0 ||
        !file.commit()) {
        error_ = QStringLiteral("cannot write the image ") + pagePath(index);
        return false;
    }
    return true;
}

bool PngTarget::newPage() {
    return finishPage() && startPage();
}

bool PngTarget::end() {
    if (!painter_.isActive())
        return false;
    return finishPage();
}

} // namespace kestrel::report
