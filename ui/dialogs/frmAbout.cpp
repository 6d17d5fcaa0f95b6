#include "ui/dialogs/frmAbout.h"

#include "app/Version.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "ui/dialogs/DialogPreamble.h"
#include "ui/main/Twips.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QLabel>

namespace {

const QString kAppTitle = QStringLiteral("Velmoro View");
const QString kUnavailable = QStringLiteral("System Information Is Unavailable At This Time");

// The banner: the program's title on a band of colour, drawn rather than
// shipped, so the program carries no picture file of its own.
QPixmap Banner(QSize size)
{
    QPixmap banner(size);
    QPainter painter(&banner);
    QLinearGradient band(0, 0, size.width(), 0);
    band.setColorAt(0, QColor(0x20, 0x30, 0x60));
    band.setColorAt(1, QColor(0x60, 0x90, 0xC0));
    painter.fillRect(banner.rect(), band);
    QFont font = painter.font();
    font.setPixelSize(qMax(1, size.height() * 2 / 5));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(banner.rect(), Qt::AlignCenter, kAppTitle);
    return banner;
}

} // namespace

frmAbout::frmAbout(Registry &registry, Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_registry(registry), m_prompts(prompts), picIcon(new QLabel(this)), lblTitle(new QLabel(this)),
      lblVersion(new QLabel(this)), lblDescription(new QLabel(this)), Line1_1(new QWidget(this)),
      Line1_0(new QWidget(this)), cmdOK(new QPushButton(QStringLiteral("OK"), this)),
      cmdSysInfo(new QPushButton(QStringLiteral("&System Info..."), this))
{
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Velmoro View"));
    SetUpDialog(*this, 5730, 4110);

    auto place = [this](QWidget *control, const char *name, int left, int top, int width, int height) {
        return PlaceInTwips(*this, control, name, left, top, width, height);
    };
    place(picIcon, "picIcon", -960, 120, 6615, 1185);
    picIcon->setPixmap(Banner(picIcon->size()));
    picIcon->resize(picIcon->pixmap().size()); // sized to its picture
    // A picture of the program's title: named by it for a screen reader.
    picIcon->setAccessibleName(kAppTitle);
    picIcon->setAccessibleDescription(QStringLiteral("The program's banner"));
    place(lblTitle, "lblTitle", 960, 2040, 2565, 240);
    place(lblVersion, "lblVersion", 960, 2400, 3885, 225);
    place(lblDescription, "lblDescription", 960, 2760, 3885, 330);
    lblDescription->setWordWrap(true);
    QPalette black = lblTitle->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    lblTitle->setPalette(black);
    lblDescription->setPalette(black);

    // The etched separator: a grey line with a white line of two pixels
    // just below it, across the window between the texts and the buttons.
    const int lineLeft = TwipsToPixelsX(90, this);
    const int lineTop = TwipsToPixelsY(3150, this);
    const int lineWidth = width() - 2 * lineLeft;
    Line1_1->setObjectName(QStringLiteral("Line1_1"));
    Line1_1->setGeometry(lineLeft, lineTop, lineWidth, 1);
    Line1_0->setObjectName(QStringLiteral("Line1_0"));
    Line1_0->setGeometry(lineLeft, lineTop + 1, lineWidth, 2);
    for (auto [line, colour] : {std::pair{Line1_1, QColor(0x80, 0x80, 0x80)}, std::pair{Line1_0, QColor(Qt::white)}}) {
        QPalette linePalette = line->palette();
        linePalette.setColor(QPalette::Window, colour);
        line->setPalette(linePalette);
        line->setAutoFillBackground(true);
    }

    place(cmdOK, "cmdOK", 4320, 3240, 1260, 345);
    place(cmdSysInfo, "cmdSysInfo", 4320, 3720, 1245, 345);
    // OK is the default button (Enter) and Esc rejects the dialog, which
    // closes it just as OK does.
    cmdOK->setDefault(true);
    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    // Load: the version line, the title, the legal notice.
    lblVersion->setText(QStringLiteral("Version %1.%2").arg(AppVersion::Major).arg(AppVersion::Minor));
    lblTitle->setText(kAppTitle);
    lblDescription->setText(QString::fromUtf8(AppVersion::LegalNotice));

    // Centred now, and again by its frame once the frame is known.
    CentreDialogByFrame(*this);
}

void frmAbout::StartSysInfo()
{
    const QString tool = SysInfoToolPath(m_registry);
    // The tool runs as a process of its own and gets a window of its own;
    // startDetached fails when the file is missing or cannot be run.
    if (!tool.isEmpty() && QProcess::startDetached(tool, {}))
        return;
    m_prompts.MsgBox(kUnavailable, Prompts::Buttons::OK, Prompts::Icon::None, kAppTitle);
}
