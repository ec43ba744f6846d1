/*
 * Builds every banner, text box and button panel once, then lets each message choose which of them
 * to show. Prepare fills the text, measures it and stacks the chosen panel below. exec() then
 * shows the dialog, and showEvent runs FormShow, which clears the answer and sets the focus.
 * Button clicks and Escape store their code in FMsgResult and end exec(), after which ShowMsg
 * returns that code. Which panel is not hidden is shared state: the focus, the window's height and
 * Escape's answer all follow from it.
 */
#include "app/Tfrm_MsgDlg.h"

#include "app/OperatorArt.h"
#include "app/OperatorTexts.h"
#include "common/Text.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <iterator>

namespace kestrel {

namespace {

// The form's colour 15066597 (BGR), a light grey shared by the panels and the text box.
const QColor kBackground(0xE5, 0xE5, 0xE5);

// Pixel measures that Prepare adds up. One line of text makes the box 13 * 1 + 5 = 18 high, so it
// ends at 60 + 18 = 78. The button panel then starts at 78 + 9 = 87 and the window is 87 + 34 =
// 121 high.
constexpr int kTextTop = 60;
constexpr int kTextWidth = 362;
constexpr int kTextMargin = 2;
constexpr int kPanelGap = 9;
constexpr int kPanelHeight = 34;

// The top given here holds only until Prepare moves the chosen panel below the text.
QWidget* MakePanel(QWidget* parent, const char* name, int top) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setAutoFillBackground(true);
    panel->setGeometry(0, top, Tfrm_MsgDlg::ClientWidth, kPanelHeight);
    return panel;
}

QPushButton* MakeButton(QWidget* panel, const char* name, const QString& caption,
                        const QString& glyph, int left) {
    auto* button = new QPushButton(caption, panel);
    button->setObjectName(QLatin1String(name));
    button->setIcon(art::ButtonGlyph(glyph));
    button->setIconSize(QSize(16, 16));
    // 5 above, 24 for the button and 5 below fill the panel's 34 pixels. The left edge is a plain
    // coordinate that right-to-left layout does not mirror: OK at 142 is centred, as 142 + 76 +
    // 142 = 360.
    button->setGeometry(left, 5, 76, 24);
    button->setCursor(Qt::PointingHandCursor);
    // An auto-default button becomes the default when it gets the focus, so Enter follows the
    // operator's Tab key.
    button->setAutoDefault(true);
    // The picture sits to the right of the caption.
    button->setLayoutDirection(Qt::RightToLeft);
    return button;
}

// All banners lie on the same spot, so no more than one may be shown at a time.
QLabel* MakeBanner(QWidget* parent, const char* name, std::uint8_t kind) {
    auto* banner = new QLabel(parent);
    banner->setObjectName(QLatin1String(name));
    banner->setGeometry(0, 0, art::BannerWidth, art::BannerHeight);
    banner->setPixmap(art::Banner(kind));
    return banner;
}

} // namespace

Tfrm_MsgDlg::Tfrm_MsgDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frm_MsgDlg"));
    setLayoutDirection(Qt::RightToLeft);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::Base, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);
    setModal(true);

    Pnl_SingleMsg = new QWidget(this);
    Pnl_SingleMsg->setObjectName(QStringLiteral("Pnl_SingleMsg"));
    Pnl_SingleMsg->setAutoFillBackground(true);
    Pnl_SingleMsg->setGeometry(0, 0, ClientWidth, 185);

    // The last argument is the message kind. It must agree with the banner's place in the array in
    // Prepare, or a message would appear under another kind's picture.
    Img_Error = MakeBanner(Pnl_SingleMsg, "Img_Error", 1);
    Img_Information = MakeBanner(Pnl_SingleMsg, "Img_Information", 2);
    Img_Warning = MakeBanner(Pnl_SingleMsg, "Img_Warning", 0);
    Img_Confirmation = MakeBanner(Pnl_SingleMsg, "Img_Confirmation", 3);

    Lbl_Text = new QTextEdit(Pnl_SingleMsg);
    Lbl_Text->setObjectName(QStringLiteral("Lbl_Text"));
    // Starting at -1 and 362 wide, the box reaches one pixel past each side of the 360 pixel
    // client area.
    Lbl_Text->setGeometry(-1, kTextTop, kTextWidth, 85);
    Lbl_Text->setReadOnly(true);
    Lbl_Text->setAcceptRichText(false);
    Lbl_Text->setUndoRedoEnabled(false);
    Lbl_Text->setFrameShape(QFrame::NoFrame);
    // Tab skips the text and moves among the buttons only; a click still allows selecting and
    // copying.
    Lbl_Text->setFocusPolicy(Qt::ClickFocus);
    Lbl_Text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Without scroll bars, lines below the box's edge would be out of sight, so Prepare has to
    // make the box tall enough for the whole text.
    Lbl_Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Lbl_Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping at a fixed width makes the line count independent of when the box is laid out.
    Lbl_Text->setLineWrapMode(QTextEdit::FixedPixelWidth);
    Lbl_Text->setLineWrapColumnOrWidth(kTextWidth);
    // A word longer than a line is broken instead of running out of the box.
    Lbl_Text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Lbl_Text->document()->setDocumentMargin(kTextMargin);

    Pnl_Ok_Btn = MakePanel(this, "Pnl_Ok_Btn", 151);
    BitBtn_Ok =
        MakeButton(Pnl_Ok_Btn, "BitBtn_Ok", QStringLiteral("تایید"), QStringLiteral("OK"), 142);

    Pnl_YesNo_Btn = MakePanel(this, "Pnl_YesNo_Btn", 152);
    BitBtn_No =
        MakeButton(Pnl_YesNo_Btn, "BitBtn_No", QStringLiteral("خیر"), QStringLiteral("NO"), 79);
    BitBtn_Yes =
        MakeButton(Pnl_YesNo_Btn, "BitBtn_Yes", QStringLiteral("بلی"), QStringLiteral("YES"), 207);

    Pnl_YesNoCancel_Btn = MakePanel(this, "Pnl_YesNoCancel_Btn", 151);
    BitBtn_Cancel = MakeButton(Pnl_YesNoCancel_Btn, "BitBtn_Cancel", QStringLiteral("انصراف"),
                               QStringLiteral("CANCEL"), 33);
    BitBtn_No2 = MakeButton(Pnl_YesNoCancel_Btn, "BitBtn_No2", QStringLiteral("خیر"),
                            QStringLiteral("NO"), 141);
    BitBtn_Yes2 = MakeButton(Pnl_YesNoCancel_Btn, "BitBtn_Yes2", QStringLiteral("بلی"),
                             QStringLiteral("YES"), 249);

    connect(BitBtn_Ok, &QPushButton::clicked, this, &Tfrm_MsgDlg::BitBtn_OkClick);
    connect(BitBtn_Yes, &QPushButton::clicked, this, &Tfrm_MsgDlg::BitBtn_YesClick);
    connect(BitBtn_No, &QPushButton::clicked, this, &Tfrm_MsgDlg::BitBtn_NoClick);
    connect(BitBtn_Yes2, &QPushButton::clicked, this, &Tfrm_MsgDlg::BitBtn_Yes2Click);
    connect(BitBtn_No2, &QPushButton::clicked, this, &Tfrm_MsgDlg::BitBtn_No2Click);
    connect(BitBtn_Cancel, &QPushButton::clicked, this, &Tfrm_MsgDlg::BitBtn_CancelClick);

    // The shortcut works only because the action is added to the dialog; being its child is not
    // enough.
    a_close = new QAction(this);
    a_close->setObjectName(QStringLiteral("a_close"));
    a_close->setShortcut(QKeySequence(Qt::Key_Escape));
    a_close->setShortcutContext(Qt::WindowShortcut);
    addAction(a_close);
    connect(a_close, &QAction::triggered, this, &Tfrm_MsgDlg::a_closeExecute);

    // Until Prepare first hides the panels they all count, so the lowest edge, 152 + 34 = 186,
    // gives the starting height.
    ApplyLayout();
    FitToContents();
}

// Blocks in exec()'s own event loop until the dialog closes. exec()'s accepted or rejected code is
// dropped, as it cannot tell yes from no.
int Tfrm_MsgDlg::ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                         std::uint8_t Layout) {
    Prepare(Text, Kind, Buttons, Layout);
    exec();
    return FMsgResult;
}

void Tfrm_MsgDlg::Prepare(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                          std::uint8_t Layout) {
    // The two-character break is tried first so that it counts once; otherwise it would add an
    // empty line and make the box too tall.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    Lbl_Text->setPlainText(Trim(Text).split(breaks).join(QLatin1Char('\n')));

    switch (Layout) {
    case 0:
        textAlignment_ = Qt::AlignLeft;
        textDirection_ = Qt::LeftToRight;
        break;
    case 1:
        // Left-justified in right-to-left reading: the text stands against the right edge.
        textAlignment_ = Qt::AlignLeft;
        textDirection_ = Qt::RightToLeft;
        break;
    case 2:
        textAlignment_ = Qt::AlignHCenter;
        textDirection_ = Qt::RightToLeft;
        break;
    // An unknown layout keeps the alignment and direction of the message before.
    default:
        break;
    }
    // Must come after setPlainText, as it formats the blocks present at that moment, and before
    // the lines are counted.
    ApplyLayout();

    // The 5 covers the document's margins of 2 above and below, with one pixel over. Empty text
    // counts as 0 lines and leaves a box of 5 pixels.
    Lbl_Text->resize(Lbl_Text->width(), LineHeight * TextLineCount() + 5);

    // Indexed by Kind: 0 warning, 1 error, 2 information, 3 confirmation. Any higher value shows
    // no banner and leaves the previous window title.
    QLabel* const banners[] = {Img_Warning, Img_Error, Img_Information, Img_Confirmation};
    for (QLabel* banner : banners)
        banner->hide();
    if (Kind < std::size(banners)) {
        banners[Kind]->show();
        setWindowTitle(MsgCaption(Kind));
    }

    Lbl_Text->raise();
    // Indexed by Buttons. A value above 2 shows no panel, so only the close box or Escape ends the
    // dialog, and the result stays -1.
    QWidget* const panels[] = {Pnl_Ok_Btn, Pnl_YesNo_Btn, Pnl_YesNoCancel_Btn};
    for (QWidget* panel : panels)
        panel->hide();
    // Relative to Pnl_SingleMsg, but valid for the panels too, because Pnl_SingleMsg sits at 0,0
    // of the dialog.
    const int textBottom = Lbl_Text->y() + Lbl_Text->height();
    if (Buttons < std::size(panels)) {
        QWidget* panel = panels[Buttons];
        panel->raise();
        panel->move(panel->x(), textBottom + kPanelGap);
        panel->show();
    }

    Pnl_SingleMsg->resize(Pnl_SingleMsg->width(), textBottom);
    FitToContents();
}

// Works before the dialog is shown, as Prepare needs the height by then. The empty case is
// separate because an empty document still holds one block.
int Tfrm_MsgDlg::TextLineCount() const {
    QTextDocument* doc = Lbl_Text->document();
    if (doc->isEmpty())
        return 0;
    doc->setTextWidth(kTextWidth);
    // Asking for the last block's box lays out every block before it.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    int lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

void Tfrm_MsgDlg::ApplyLayout() {
    Lbl_Text->setLayoutDirection(textDirection_);
    QTextDocument* doc = Lbl_Text->document();
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(textDirection_);
    option.setAlignment(textAlignment_);
    doc->setDefaultTextOption(option);

    QTextBlockFormat format;
    format.setAlignment(textAlignment_);
    format.setLayoutDirection(textDirection_);
    // Every line takes 13 pixels, as the box's height is reckoned from that.
    format.setLineHeight(LineHeight, QTextBlockFormat::FixedHeight);
    // Block formats belong to the text's own blocks, so the whole document is selected to reach
    // every paragraph.
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(format);
}

// Only direct children count, since deeper ones have coordinates relative to their own parent. It
// asks isHidden() and not isVisible(), which is false for every child while the dialog itself is
// not shown.
void Tfrm_MsgDlg::FitToContents() {
    int bottom = 0;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden())
            bottom = std::max(bottom, child->y() + child->height());
    }
    setFixedSize(ClientWidth, bottom);
}

void Tfrm_MsgDlg::showEvent(QShowEvent* event) {
    // The base class may place the dialog itself, so it runs before FormShow centres it.
    // Spontaneous events, such as a restore from minimised, must not reset the answer or move the
    // focus.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void Tfrm_MsgDlg::FormShow() {
    // The close box writes no answer of its own, so this -1 is what ShowMsg returns for it.
    FMsgResult = -1;
    // The focus goes to No or Cancel where there is one, so an Enter pressed too early does not
    // answer yes.
    QPushButton* focus = nullptr;
    if (!Pnl_Ok_Btn->isHidden())
        focus = BitBtn_Ok;
    else if (!Pnl_YesNo_Btn->isHidden())
        focus = BitBtn_No;
    else if (!Pnl_YesNoCancel_Btn->isHidden())
        focus = BitBtn_Cancel;
    if (focus) {
        focus->setFocus(Qt::OtherFocusReason);
        // Enter presses the focused button.
        focus->setDefault(true);
    }
    update();
    FitToContents();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Uses the frame with its title bar, and needs the final size, hence after FitToContents.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
    QTextCursor caret(Lbl_Text->document());
    // characterCount() includes the closing paragraph mark: empty text gives 1, so the caret goes
    // to 0 instead of past the end.
    caret.setPosition(std::min(1, Lbl_Text->document()->characterCount() - 1));
    Lbl_Text->setTextCursor(caret);
}

void Tfrm_MsgDlg::keyPressEvent(QKeyEvent* event) {
    // Escape always answers through a_close, never through QDialog's own reject.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        a_closeExecute();
        return;
    }
    // The base class turns Enter into a click on the default button.
    QDialog::keyPressEvent(event);
}

// The answer is stored first because done() emits signals whose receivers may read MsgResult.
void Tfrm_MsgDlg::CloseWith(int result) {
    FMsgResult = result;
    done(QDialog::Accepted);
}

void Tfrm_MsgDlg::BitBtn_OkClick() {
    CloseWith(0);
}
void Tfrm_MsgDlg::BitBtn_YesClick() {
    CloseWith(1);
}
void Tfrm_MsgDlg::BitBtn_NoClick() {
    CloseWith(2);
}
// Same code as the two-button panel's yes, so callers need not tell the sets apart.
void Tfrm_MsgDlg::BitBtn_Yes2Click() {
    CloseWith(1);
}
void Tfrm_MsgDlg::BitBtn_No2Click() {
    CloseWith(2);
}
void Tfrm_MsgDlg::BitBtn_CancelClick() {
    CloseWith(3);
}

// Escape gives the mildest answer the shown panel offers: cancel, else no, else OK.
void Tfrm_MsgDlg::a_closeExecute() {
    if (!Pnl_YesNoCancel_Btn->isHidden())
        FMsgResult = 3;
    else if (!Pnl_YesNo_Btn->isHidden())
        FMsgResult = 2;
    else if (!Pnl_Ok_Btn->isHidden())
        FMsgResult = 0;
    done(QDialog::Rejected);
}

} // namespace kestrel
