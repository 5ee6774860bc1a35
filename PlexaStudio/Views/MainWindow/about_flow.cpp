// about_flow: the About dialog and its web address button (see the header).
#include "Views/MainWindow/about_flow.hpp"

#include "Shell/brand_tile.hpp"
#include "Shell/window_text.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/dialog.hpp"
#include "Shell/window_placement.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace plexa::views {

namespace {

// Builds the About dialog as one column of labels under the brand tile, runs it, and opens the web
// page if its primary button is the answer. showAboutAsync drives the rest: version() picks the
// text from the host's session, aboutDialog assembles the body, and aboutCredits passes each row
// of the picture table through creditLine. Those builders are static or free functions that touch
// no state of the flow, so they work without an AboutFlow. A failure while building or running
// ends in the host's status line, provided the flow still exists by then.
constexpr int kAboutTileSize = 64;
// An upper limit, not a fixed height: a short credit list takes less.
constexpr int kAboutCreditsHeight = 180;

const char* const kAboutMadeBy = "For Korg Nautilus and Duderu. Made by the Corvane Team.";
const char* const kAboutTrademarks =
    "Plexa Studio is an independent product. It is not affiliated with, sponsored by or endorsed by Korg. Korg, "
    "Duderu and Nautilus are trademarks of their owner.";

QLabel* aboutText(const QString& text, const char* name, double sizePixels, int weight = 400, double opacity = 1) {
    return shell::wrappingText(text, QString::fromLatin1(name), sizePixels, weight, opacity);
}

// Returns a scroll area without a parent, which the caller has to put into a layout; the lines
// widget belongs to it from setWidget on.
QScrollArea* aboutCredits() {
    auto* lines = new QWidget;
    lines->setObjectName(QStringLiteral("AboutCreditLines"));
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    for (const engine::InstrumentPictures::Picture& picture : engine::InstrumentPictures::table())
        stack->addWidget(aboutText(AboutFlow::creditLine(picture), "AboutCredit", 11, 400, 0.7));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("AboutCredits"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(lines);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the widget's background filling on; set earlier, it
    // would be undone and the lines would paint a block over the dialog.
    lines->setAutoFillBackground(false);
    // As tall as the lines need, up to the limit; past it the lines scroll.
    const int wanted = stack->hasHeightForWidth() ? stack->totalHeightForWidth(AboutFlow::kContentWidth)
                                                  : lines->sizeHint().height();
    // Lines needing 95 pixels give an area 95 high; lines needing 600 give 180 and scroll.
    scroll->setFixedHeight(std::min(kAboutCreditsHeight, wanted));
    return scroll;
}

// A dialog freed when the flow is done with it, unless its owner already took it down.
struct AboutDialogHold {
    // Becomes null when the owner deletes the dialog first, and deleting null does nothing; a
    // plain pointer would be freed twice.
    QPointer<QDialog> dialog;
    ~AboutDialogHold() { delete dialog.data(); }
};

}  // namespace

// Keeps a reference, so the host must outlive the flow.
AboutFlow::AboutFlow(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

QString AboutFlow::version(const engine::EngineSession* session) {
    if (session) return shell::AppInfo::version(session->appVersion);
    return shell::AppInfo::version();
}

// A title "Stage" by "Studio" under "CC BY", changed, gives "Stage - Studio, CC BY, changed". With
// just the file "a.png" and the source "own photo" it gives "a.png. own photo". A licence link
// without a licence is dropped.
QString AboutFlow::creditLine(const engine::InstrumentPictures::Picture& picture) {
    QString line = picture.title.isEmpty() ? picture.file : picture.title;
    QStringList said;
    if (!picture.author.isEmpty()) said.append(picture.author);
    if (!picture.license.isEmpty())
        said.append(picture.licenseUrl.isEmpty() ? picture.license
                                                 : picture.license + QStringLiteral(" (") + picture.licenseUrl + ')');
    if (!said.isEmpty()) line += QStringLiteral(" - ") + said.join(QStringLiteral(", "));
    if (picture.changed) line += QStringLiteral(", changed");
    if (!picture.source.isEmpty()) line += QStringLiteral(". ") + picture.source;
    return line;
}

QDialog* AboutFlow::aboutDialog(QWidget* owner, const QString& version) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("AboutContent"));
    // The same width aboutCredits measured its wrapped lines for; if the two differ, the credits
    // get the wrong height.
    body->setFixedWidth(kContentWidth);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* tile = new QLabel;
    tile->setObjectName(QStringLiteral("AboutBrandTile"));
    tile->setFixedSize(kAboutTileSize, kAboutTileSize);
    tile->setPixmap(shell::brandTile(kAboutTileSize, 16));
    stack->addWidget(tile, 0, Qt::AlignLeft);
    stack->addWidget(aboutText(QStringLiteral("Version ") + version, "AboutVersion", 14));
    stack->addWidget(aboutText(QString::fromUtf8(kAboutMadeBy), "AboutMadeBy", 13));
    stack->addWidget(aboutText(QString::fromUtf8(kAboutTrademarks), "AboutTrademarks", 12, 400, 0.65));
    stack->addSpacing(8);
    stack->addWidget(aboutText(QStringLiteral("Pictures"), "AboutPicturesHeading", 13, 600));
    stack->addWidget(aboutCredits());

    return shell::Dialog::create(owner, QStringLiteral("Plexa Studio"), body, QString::fromLatin1(kWebsiteText),
                               std::nullopt, QStringLiteral("Close"), 0);
}

QCoro::Task<> AboutFlow::showAboutAsync() {
    QPointer<AboutFlow> alive(this);
    std::exception_ptr failure;
    try {
        // The hold ends with the try block, so the dialog is gone before a failure is reported.
        AboutDialogHold about{aboutDialog(m_host.dialogOwner(), version(m_host.session()))};
        const int answer = co_await shell::DialogService::instance().run(*about.dialog);
        if (answer == shell::Dialog::Primary) shell::DesktopShell::openUrl(QString::fromLatin1(kWebsiteUrl), m_host.dialogOwner());
    } catch (...) {
        failure = std::current_exception();
    }
    // m_host is reached through this flow, so the flow's existence is tested before the status
    // line is used.
    if (!alive || !failure) co_return;
    m_host.setStatusText(QStringLiteral("About: ") + shell::CrashReporter::message(failure));
}

}  // namespace plexa::views
