/*
 * Loads the control's picture from a file, dropping the one it held first.
 */
#include "report/Image.h"

#include <QFileInfo>
#include <QImageReader>

namespace kestrel::report {

bool Image::load(const QString& path) {
    picture_ = QImage();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    // Applies the orientation stored with the picture, such as Exif rotation.
    reader.setAutoTransform(true);
    return reader.read(&picture_) && !picture_.isNull();
}

} // namespace kestrel::report
