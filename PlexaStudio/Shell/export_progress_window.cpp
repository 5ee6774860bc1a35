// ExportProgressWindow: built in code; the clock ticks every 300 ms on the window's thread and
// every snapshot re-renders the stages, the bar and the status line.
#include "Shell/export_progress_window.hpp"

#include "Shell/brand_tile.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/window_text.hpp"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::shell {
namespace {

// Set as the heading's minimum width, this also sets the least width of the window, because the
// layout fixes the window to its content: 470 plus the two side margins of 24 makes at least 518.
constexpr int kMinimumContentWidth = 470;
constexpr int kBrandTileSize = 30;

// Reuses the opacity effect already on the widget, since setStage() comes here for every stage
// name on each render that has a snapshot. The widget owns the effect, and an effect of another
// type is replaced, because Qt allows a widget only one.
void setTextOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The returned row has no parent yet: the caller must add it to a layout, which then owns it. The
// two labels belong to `parent` from the start.
QHBoxLayout* brandHeader(QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* tile = new QLabel(parent);
    tile->setObjectName(QStringLiteral("plexa.brandTile"));
    tile->setFixedSize(kBrandTileSize, kBrandTileSize);
    tile->setPixmap(brandTile(kBrandTileSize, 7));
    auto* name = windowText(QStringLiteral("Plexa Studio"), "plexa.brandName", 13, 600, parent);
    setTextOpacity(name, 0.7);
    row->addWidget(tile, 0, Qt::AlignVCenter);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return row;
}

}  // namespace

// The constructor indexes this list up to kStageCount, so the two must change together. The order
// is the one setStage() counts in.
const QStringList& ExportProgressWindow::stageNames() {
    static const QStringList names{QStringLiteral("Resolve sample dependencies"), QStringLiteral("Copy samples"),
                                   QStringLiteral("Write KSC & reports"), QStringLiteral("Validate package"),
                                   QStringLiteral("Write manifest")};
    return names;
}

ExportProgressWindow::ExportProgressWindow(QWidget* owner, ElapsedSeconds elapsedSeconds)
    : QDialog(owner), m_elapsedSeconds(std::move(elapsedSeconds)) {
    m_stopwatch.start();
    // The default source divides whole milliseconds, so 1999 ms still reads as 1 second. It
    // captures this window, so the function must not outlive it.
    if (!m_elapsedSeconds) m_elapsedSeconds = [this] { return m_stopwatch.elapsed() / 1000; };
    setObjectName(QStringLiteral("plexa.exportProgress"));
    setWindowTitle(QStringLiteral("Building your set"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    auto* content = new QVBoxLayout(this);
    content->setSpacing(16);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSizeConstraint(QLayout::SetFixedSize);  // sized to its content, not resizable

    auto* heading = windowText(windowTitle(), "plexa.title", 18, 600, this);
    heading->setMinimumWidth(kMinimumContentWidth);
    content->addWidget(heading);
    content->addLayout(brandHeader(this));

    auto* stages = new QVBoxLayout;
    stages->setSpacing(9);
    for (int i = 0; i < kStageCount; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        m_dots[i] = windowText(QStringLiteral("○"), "", 15, 400, this);
        // The index makes each name unique, from plexa.stageDot0 to plexa.stageDot4, so a single
        // dot can be found by name.
        m_dots[i]->setObjectName(QStringLiteral("plexa.stageDot%1").arg(i));
        m_dots[i]->setFixedWidth(20);
        m_dots[i]->setAlignment(Qt::AlignCenter);
        setTextColour(m_dots[i], pendingColor());
        m_names[i] = windowText(stageNames()[i], "", 13.5, 400, this);
        m_names[i]->setObjectName(QStringLiteral("plexa.stageName%1").arg(i));
        setTextOpacity(m_names[i], 0.5);
        row->addWidget(m_dots[i]);
        row->addWidget(m_names[i], 1, Qt::AlignVCenter);
        stages->addLayout(row);
    }
    content->addLayout(stages);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("plexa.progress"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setFixedHeight(6);
    m_bar->setTextVisible(false);
    content->addWidget(m_bar);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_status = windowText(QStringLiteral("Preparing…"), "plexa.status", 12.5, 400, this);
    // A long detail is shortened rather than widening the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextOpacity(m_status, 0.85);
    m_clock = windowText(QStringLiteral("Elapsed 0:00"), "plexa.clock", 12, 400, this);
    m_clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextOpacity(m_clock, 0.65);
    footer->addWidget(m_status, 1);
    footer->addWidget(m_clock);
    content->addLayout(footer);

    // Marks the first stage as active before any snapshot arrives. It dereferences every dot and
    // name label, so it has to stay after the loop that creates them.
    setStage(0, false);
    // The clock shows whole seconds, and ticking about three times in each keeps it from visibly
    // skipping one when a tick comes late.
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, &ExportProgressWindow::render);
    m_timer.start();
}

// The lambda holds its own copy of the snapshot and is queued to this window's event loop.
// m_latest is therefore written only on the window's thread and needs no lock. Even a call from
// that thread returns before the snapshot is shown, and a call still queued when the window is
// destroyed is dropped.
void ExportProgressWindow::report(const engine::OperationProgress::Snapshot& snapshot) {
    QMetaObject::invokeMethod(
        this,
        [this, snapshot] {
            m_latest = snapshot;
            render();
        },
        Qt::QueuedConnection);
}

void ExportProgressWindow::finish() {
    // The flag must be set before close(): closeEvent() and reject() both refuse while it is
    // false, and the window would stay open. Unlike report(), this runs at once on the calling
    // thread, so it must be called on the window's thread.
    m_finished = true;
    m_timer.stop();
    close();
}

// Escape arrives here directly, and QDialog's own close handling also passes through it, so both
// this guard and the one in closeEvent() must let a finished window go.
void ExportProgressWindow::reject() {
    if (!m_finished) return;
    QDialog::reject();
}

void ExportProgressWindow::closeEvent(QCloseEvent* event) {
    if (!m_finished) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Runs on each timer tick and after each report. Until the first snapshot only the clock moves,
// and the status stays at its opening text.
void ExportProgressWindow::render() {
    const qint64 seconds = m_elapsedSeconds();
    bool done = false;
    if (m_latest) {
        const auto& snapshot = *m_latest;
        // Only the exact phase text "Complete" counts as done; 100 percent alone does not.
        done = snapshot.phase == QLatin1String("Complete");
        // QProgressBar ignores a value outside its range, so an unclamped 104 would leave the bar
        // where it was instead of filling it.
        m_bar->setValue(std::clamp(snapshot.percent, 0, 100));
        // A negative index counts as the first stage. An index of 5 or more ticks every stage and
        // leaves none active.
        setStage(std::max(snapshot.phaseIndex, 0), done);
        // Detail wins over the phase name, and the phase over the general word. At 99 percent with
        // no detail the line reads "Finalizing…", while at 98 it still shows the phase.
        if (!done && snapshot.percent > 98 && snapshot.detail.isEmpty()) showStatus(QStringLiteral("Finalizing…"));
        else if (!snapshot.detail.isEmpty()) showStatus(snapshot.detail);
        else if (!snapshot.phase.isEmpty()) showStatus(snapshot.phase);
        else showStatus(QStringLiteral("Working…"));
    }
    m_clock->setText(QStringLiteral("Elapsed ") + clock(seconds) + (done ? QStringLiteral("  ·  done") : QString()));
}

// With current 2 and not done, stages 0 and 1 are ticked, 2 gets the filled dot, and 3 and 4 stay
// open. When done is true, all are ticked whatever current says.
void ExportProgressWindow::setStage(int current, bool done) {
    for (int i = 0; i < kStageCount; ++i) {
        const bool passed = done || i < current;
        const bool active = !done && i == current;
        m_dots[i]->setText(passed ? QStringLiteral("✓") : active ? QStringLiteral("●") : QStringLiteral("○"));
        setTextColour(m_dots[i], passed ? doneColor() : pendingColor());
        setTextOpacity(m_names[i], passed || active ? 1.0 : 0.5);
        // Starting from the label's own font keeps its size; only the weight changes, and it goes
        // back to normal once the stage has passed.
        QFont font = m_names[i]->font();
        font.setWeight(active ? QFont::DemiBold : QFont::Normal);
        m_names[i]->setFont(font);
    }
}

void ExportProgressWindow::showStatus(const QString& text) {
    // Shortened to the room the laid-out line has; the whole text stays in the tool tip.
    m_status->setToolTip(text);
    // Before the window is shown the label has no laid-out width to shorten to, so the whole text
    // is set; a later render with a snapshot cuts it to fit.
    if (!m_status->isVisible()) {
        m_status->setText(text);
        return;
    }
    m_status->setText(m_status->fontMetrics().elidedText(text, Qt::ElideRight, m_status->width()));
}

// Minutes are padded only once there are hours: 65 seconds gives "1:05" and 3725 gives "1:02:05".
QString ExportProgressWindow::clock(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString tail = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600) return QStringLiteral("%1:%2").arg(seconds / 60).arg(tail);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(tail);
}

}  // namespace plexa::shell
