#pragma once

#include "report/Control.h"

#include <QImage>

namespace kestrel::report {

// A picture, stretched to the control or drawn at its own size (96 dpi), optionally centred.
class Image final : public Control {
public:
    Image(QString name, Band* band) : Control(ControlKind::Image, std::move(name), band) {}

    // False (and no picture) when the file is missing or not an image.
    bool load(const QString& path);
    void setPicture(const QImage& picture) { picture_ = picture; }
    const QImage& picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }
    void clearPicture() { picture_ = QImage(); }

    bool stretch() const { return stretch_; }
    void setStretch(bool on) { stretch_ = on; }
    bool center() const { return center_; }
    void setCenter(bool on) { center_ = on; }
    bool keepAspect() const { return keepAspect_; }
    void setKeepAspect(bool on) { keepAspect_ = on; }

    bool isText() const override { return false; }
    std::unique_ptr<Control> clone() const override { return std::make_unique<Image>(*this); }

private:
    QImage picture_;
    bool stretch_ = false;
    bool center_ = false;
    bool keepAspect_ = false;
};

} // namespace kestrel::report
