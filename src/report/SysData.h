#pragma once

#include "report/Control.h"

namespace kestrel::report {

enum class SysDataKind { DetailNo, Time, Date, PageNumber };

// A value the engine supplies: the running detail number of the pass, the time, the date
// or the page number.
class SysData final : public Control {
public:
    SysData(QString name, Band* band) : Control(ControlKind::SysData, std::move(name), band) {}

    SysDataKind data() const { return data_; }
    void setData(SysDataKind data) { data_ = data; }

    QString displayText() const override;
    std::unique_ptr<Control> clone() const override { return std::make_unique<SysData>(*this); }

private:
    SysDataKind data_ = SysDataKind::DetailNo;
};

} // namespace kestrel::report
