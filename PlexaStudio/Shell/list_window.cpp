// ListWindow: a header of title and subtitle over a single-selection list view.
#include "Shell/list_window.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/window_placement.hpp"
#include "Shell/window_text.hpp"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QStringListModel>
#include <QVBoxLayout>

namespace plexa::shell {
namespace {

constexpr int kListWindowWidth = 760;
constexpr int kListWindowHeight = 720;

QListView* linesView(const QStringList& lines, QWidget* parent) {
    auto* view = new QListView(parent);
    view->setObjectName(QStringLiteral("plexa.lines"));
    // setModel() does not take ownership, so the model is given the view as parent and is deleted
    // with it.
    view->setModel(new QStringListModel(lines, view));
    // Lets the view measure one row and use its size for all, which keeps long lists quick. It
    // holds only while each entry has the same height.
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(plexa::ui::Theme::pointsFromPixels(12.5 * plexa::ui::Theme::instance().uiScale()));
    view->setFont(mono);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    return view;
}

// Centres on the frame of the owner's top-level window, or on the primary screen without an owner.
// For an owner frame of 1000 by 800 at the origin, the centre is (499, 399), and a 760 by 720
// window moves to (119, 39).
void centreOn(QWidget& window, QWidget* owner) {
    QRect area;
    if (owner) area = owner->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    // With neither an owner nor a screen there is nothing to centre on, and the window stays where
    // it is.
    if (area.isEmpty()) return;
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

}  // namespace

QWidget* ListWindow::open(QWidget* owner, const QString& title, const QString& subtitle, const QStringList& lines) {
    auto* window = new QWidget(owner, Qt::Window);
    window->setObjectName(QStringLiteral("plexa.listWindow"));
    // Closing deletes the window, so the returned pointer dangles after that; a caller that keeps
    // it needs a QPointer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);

    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(windowText(title, "plexa.listTitle", 16, 600, window));
    QLabel* caption = windowText(subtitle, "plexa.listSubtitle", 12, 400, window);
    auto* faded = new QGraphicsOpacityEffect(caption);
    faded->setOpacity(0.7);
    caption->setGraphicsEffect(faded);
    header->addWidget(caption);

    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setVerticalSpacing(8);
    grid->addLayout(header, 0, 0);
    grid->addWidget(linesView(lines, window), 1, 0);
    grid->setRowStretch(1, 1);

    // Centring reads the window's final width and height, so it has to come after both the resize
    // and the fitting.
    window->resize(kListWindowWidth, kListWindowHeight);
    WindowPlacement::fitToScreen(*window, owner);
    centreOn(*window, owner);
    window->show();
    return window;
}

}  // namespace plexa::shell
