#pragma once

#include <QDialog>

#include <cstdint>

class QAction;
class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;

namespace kestrel {

// The operator's message dialog: a banner per kind, the text, one of three button sets.
// One instance lives for the whole process and keeps its last text, kind and layout.
class Tfrm_MsgDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 360;
    static constexpr int LineHeight = 13;

    explicit Tfrm_MsgDlg(QWidget* parent = nullptr);

    // Shows the dialog modally and returns MsgResult.
    int ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons, std::uint8_t Layout);

    // Everything ShowMsg does before the dialog is shown; tests drive the rest themselves.
    void Prepare(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons, std::uint8_t Layout);

    // -1 close box, 0 OK, 1 yes, 2 no, 3 cancel.
    int MsgResult() const { return FMsgResult; }

    // Lines the text box shows, wrapped lines counted.
    int TextLineCount() const;

    QWidget* Pnl_SingleMsg = nullptr;
    QLabel* Img_Error = nullptr;
    QLabel* Img_Information = nullptr;
    QLabel* Img_Warning = nullptr;
    QLabel* Img_Confirmation = nullptr;
    QTextEdit* Lbl_Text = nullptr;
    QWidget* Pnl_Ok_Btn = nullptr;
    QPushButton* BitBtn_Ok = nullptr;
    QWidget* Pnl_YesNo_Btn = nullptr;
    QPushButton* BitBtn_Yes = nullptr;
    QPushButton* BitBtn_No = nullptr;
    QWidget* Pnl_YesNoCancel_Btn = nullptr;
    QPushButton* BitBtn_Yes2 = nullptr;
    QPushButton* BitBtn_No2 = nullptr;
    QPushButton* BitBtn_Cancel = nullptr;
    QAction* a_close = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void BitBtn_OkClick();
    void BitBtn_YesClick();
    void BitBtn_NoClick();
    void BitBtn_Yes2Click();
    void BitBtn_No2Click();
    void BitBtn_CancelClick();
    void a_closeExecute();

    void CloseWith(int result);
    void ApplyLayout();
    void FitToContents();

    int FMsgResult = -1;
    Qt::Alignment textAlignment_ = Qt::AlignHCenter;
    Qt::LayoutDirection textDirection_ = Qt::RightToLeft;
};

} // namespace kestrel
