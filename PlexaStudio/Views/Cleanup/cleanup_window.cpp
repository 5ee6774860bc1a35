// cleanup_window: the window's header, scrolling body, report sections and button bar.
#include "Views/Cleanup/cleanup_window.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/elided_label.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Views/Cleanup/doctor_panel.hpp"
#include "Views/Cleanup/merge_panel.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "Views/Cleanup/tidy_space_panel.hpp"
#include "Views/Cleanup/text_lines_view.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/building_words.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace plexa::views {
namespace {

// A border of one hairline on one edge, in the theme's subtle border brush.
void cleanupEdge(QFrame* frame, const char* edge) {
    // A QLabel is a QFrame too, so the rule names the frame's object name: without it the labels
    // inside would draw the same line. The name is read when apply runs, so it has to be set
    // before this helper is called, as both callers do.
    const auto apply = [frame, edge = QString::fromLatin1(edge)] {
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: none; border-%2: 1px solid %3; }")
                                 .arg(frame->objectName(), edge,
                                      ui::Theme::instance().color("BorderSubtle").name(QColor::HexArgb)));
    };
    apply();
    QObject::connect(&ui::Theme::instance(), &ui::Theme::variantChanged, frame, apply);
}

QLabel* cleanupText(const QString& text, const QString& objectName, const char* brush, QWidget* parent) {
    QLabel* label = inspectorText(objectName, brush, parent, false);
    label->setText(text);
    return label;
}

}  // namespace

QString CleanupWindow::introText(const QString& addingTo) {
    return QStringLiteral("What this set holds twice, and what nothing in it plays. Nothing is changed: your files stay "
                          "as they are, and you choose what goes into ") +
           engine::BuildingWords::yourSet(addingTo) +
           QLatin1Char('.');
}

// buildHeader has to give the intro label this same object name; if the lookup finds nothing, the
// call does nothing.
void CleanupWindow::setAddingTo(const QString& ownSet) {
    if (auto* intro = findChild<QLabel*>(QStringLiteral("CleanupIntro"))) intro->setText(introText(ownSet));
}

CleanupWindow::CleanupWindow(CleanupReport report, TidyPanel* tidy, QWidget* owner)
    : QWidget(owner, Qt::Window), m_report(std::move(report)), m_tidy(tidy) {
    setObjectName(QStringLiteral("CleanupWindow"));
    // The panels are made before the layout because buildBody asks for them. Without a tidy panel
    // m_merge and m_inspector stay null, and the code below tests for that.
    if (m_tidy) {
        m_tidy->chooseFolder = [this] { return chooseTidyFolderAsync(); };
        m_merge = new MergePanel(m_tidy->packageId(), m_tidy->call());
        m_inspector = new DoctorPanel(m_tidy->packageId(), m_tidy->call());
        // Each panel's change reloads the others, in this order.
        connect(m_merge, &MergePanel::changed, m_tidy, &TidyPanel::refresh);
        // Qt runs a signal's slots in the order they were connected, so after a tidy change the
        // merge panel reloads first, then the inspector, then the space panel, and the window's
        // own reread comes last.
        connect(m_tidy, &TidyPanel::changed, m_merge, &MergePanel::reload);
        // DoctorPanel::reload at most runs a check, and a check does not emit changed, so a notice
        // that reaches the inspector is not echoed back to the others.
        connect(m_tidy, &TidyPanel::changed, m_inspector, &DoctorPanel::reload);
        connect(m_merge, &MergePanel::changed, m_inspector, &DoctorPanel::reload);
        connect(m_inspector, &DoctorPanel::changed, m_tidy, &TidyPanel::refresh);
        connect(m_inspector, &DoctorPanel::changed, m_merge, &MergePanel::reload);
        if (TidySpacePanel* space = m_tidy->spacePanel()) {
            connect(m_merge, &MergePanel::changed, space, &TidySpacePanel::reload);
            connect(m_tidy, &TidyPanel::changed, space, &TidySpacePanel::reload);
            connect(m_inspector, &DoctorPanel::changed, space, &TidySpacePanel::reload);
        }
        // What the set holds and plays changed: its lists are read again.
        const auto reread = [this] { shell::detach(QStringLiteral("CleanupWindow.Reload"), reloadReportAsync()); };
        connect(m_tidy, &TidyPanel::changed, this, reread);
        connect(m_merge, &MergePanel::changed, this, reread);
        connect(m_inspector, &DoctorPanel::changed, this, reread);
    }
    setWindowTitle(m_report.title());
    resize(920, 820);
    setMinimumSize(640, 480);
    auto* dock = new QVBoxLayout(this);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->setSpacing(0);
    dock->addWidget(buildHeader());
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("CleanupScroller"));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidget(buildBody());
    dock->addWidget(scroller, 1);
    dock->addWidget(buildButtons());
}

QWidget* CleanupWindow::buildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("CleanupHeader"));
    cleanupEdge(header, "bottom");
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(24, 20, 24, 16);
    stack->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Duplicates and unused sounds"), header);
    title->setObjectName(QStringLiteral("CleanupTitle"));
    title->setProperty("class", QStringLiteral("page"));
    title->setWordWrap(true);
    stack->addWidget(title);
    auto* name = new shell::ElidedLabel(m_report.setName(), header);
    name->setObjectName(QStringLiteral("CleanupSetName"));
    name->setToolTip(m_report.setName());
    followBrush(name, "TextSecondary");
    stack->addWidget(name);
    QLabel* intro = cleanupText(introText({}), QStringLiteral("CleanupIntro"), "TextPrimary", header);
    intro->setContentsMargins(0, 4, 0, 0);
    stack->addWidget(intro);
    m_summary = cleanupText(m_report.summary(), QStringLiteral("CleanupSummary"), "TextSecondary", header);
    stack->addWidget(m_summary);
    return header;
}

QWidget* CleanupWindow::buildBody() {
    // Made without a parent, since the scroll area takes ownership in setWidget. Laying a widget
    // in m_body makes the body its parent, which is how the inspector, created parentless, gets an
    // owner.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("CleanupBody"));
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(24, 16, 38, 16);
    m_body->setSpacing(10);
    if (m_inspector) m_body->addWidget(m_inspector->build());
    if (m_tidy) m_body->addWidget(m_tidy->build());
    if (m_merge) m_body->addWidget(m_merge->build());
    if (m_tidy && m_tidy->spacePanel()) m_body->addWidget(m_tidy->spacePanel()->build());
    // The stretch has to come after the first showSections: that call appends, and later calls
    // look for the stretch at the end and insert in front of it.
    showSections();
    m_body->addStretch(1);
    return body;
}

void CleanupWindow::showSections() {
    // deleteLater lets an old view finish an event it may still be handling. The new views start
    // closed, so a section the user had opened is closed again after a reload.
    for (QWidget* old : m_sectionViews) {
        m_body->removeWidget(old);
        old->deleteLater();
    }
    m_sectionViews.clear();
    // Before the closing stretch, once there is one.
    int at = m_body->count();
    // With four panels and the stretch in place, count is 5 once the old views are out and item 4
    // is the spacer, so at becomes 4 and the new views go between panels and stretch. On the first
    // call there is no spacer and at stays at the end.
    if (at > 0 && m_body->itemAt(at - 1)->spacerItem()) --at;
    const auto& sections = m_report.sections();
    // Programs and Combinations stored twice are the merge panel's "Sounds stored twice", where
    // they can be merged: the window lists them once, there.
    int shown = 0;
    for (std::size_t index = 0; index < sections.size(); ++index) {
        // shown counts the sections that get a view, not their index: if the first two are left to
        // the merge panel, the third is named CleanupSection0. Titles are compared as whole text,
        // so they have to match those CleanupReport gives its sections.
        const QString& title = sections[index].title;
        if (m_merge && (title == QLatin1String("Programs stored twice") || title == QLatin1String("Combinations stored twice")))
            continue;
        m_sectionViews.push_back(sectionView(sections[index], shown++));
    }
    // Tests the report, not shown: when the duplicates are listed in the merge panel instead,
    // shown can be 0 and "Nothing found" would be untrue.
    if (sections.empty())
        m_sectionViews.push_back(cleanupText(QLatin1String(kNothingFound), QStringLiteral("CleanupNothingFound"),
                                             "TextPrimary", m_body->parentWidget()));
    for (QWidget* view : m_sectionViews) m_body->insertWidget(at++, view);
}

QCoro::Task<> CleanupWindow::reloadReportAsync() {
    if (!m_tidy) co_return;
    // The window can be deleted during the wait, so after it the members are touched only once
    // this pointer has been tested.
    QPointer<CleanupWindow> alive(this);
    const tidy_kit::EngineCall call = m_tidy->call();
    // Each run takes the next number. If run 4 is waiting when run 5 starts, the answer to 4 finds
    // m_reloads at 5 and is dropped, whether it arrives before or after that of 5.
    ++m_reloads;
    const int mine = m_reloads;
    try {
        const engine::Json reply = co_await call(QStringLiteral("donor.cleanup"), engine::JsonArgs::of("packageId", m_tidy->packageId()));
        // Only the latest answer is shown.
        if (!alive || mine != m_reloads) co_return;
        m_report = CleanupReport(reply, m_report.setName());
        if (m_summary) m_summary->setText(m_report.summary());
        showSections();
        // The tidy panel gets the same reply, so its candidates and the sections come from one
        // reading of the set.
        m_tidy->showCandidates(reply);
    } catch (const std::exception& failure) {
        // The lists shown stay, and say they may be out of date.
        if (alive && mine == m_reloads && m_summary)
            m_summary->setText(QStringLiteral("These lists could not be read again after your change: ") +
                               QString::fromUtf8(failure.what()));
    }
    // Sent after a failed read as well, so a listener waiting for the reload is not left hanging.
    // An outdated run stays silent and leaves the signal to the latest one.
    if (alive && mine == m_reloads) Q_EMIT reportReloaded();
}

// An expander, closed at first; its lines are made the first time it opens, so a set with
// thousands of entries opens at once.
QWidget* CleanupWindow::sectionView(const CleanupReport::Section& section, int index) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("CleanupSection%1").arg(index));
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* toggle = new QToolButton(view);
    toggle->setObjectName(QStringLiteral("CleanupSectionHeader"));
    toggle->setText(section.header());
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = toggle->font();
    font.setWeight(QFont::DemiBold);
    toggle->setFont(font);
    stack->addWidget(toggle);
    auto* content = new QWidget(view);
    content->setObjectName(QStringLiteral("CleanupSectionContent"));
    content->hide();
    stack->addWidget(content);
    // section refers into m_report, which a reload replaces, while the handler below lives as long
    // as the view; it therefore keeps its own copy.
    const CleanupReport::Section copy = section;
    connect(toggle, &QToolButton::toggled, content, [toggle, content, copy](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // A missing layout marks content that is not made yet: the first opening builds the lines,
        // later ones just show or hide them.
        if (open && !content->layout()) {
            auto* lines = new QVBoxLayout(content);
            lines->setContentsMargins(18, 0, 0, 4);
            lines->setSpacing(copy.grouped ? 8 : 2);
            QLabel* explain = cleanupText(copy.explain, QStringLiteral("CleanupSectionExplain"), "TextSecondary", content);
            explain->setContentsMargins(0, 0, 0, 4);
            lines->addWidget(explain);
            for (const QStringList& group : copy.groups) {
                auto* text = new TextLinesView(QStringLiteral("CleanupSectionLines"), "TextPrimary", true, 12.5, 24);
                text->setLines(group);
                if (!copy.grouped) {
                    lines->addWidget(text);
                    continue;
                }
                auto* card = new QFrame(content);
                card->setObjectName(QStringLiteral("CleanupCard"));
                card->setProperty("class", QStringLiteral("card"));
                auto* inside = new QVBoxLayout(card);
                inside->setContentsMargins(10, 6, 10, 6);
                inside->setSpacing(2);
                inside->addWidget(text);
                lines->addWidget(card);
            }
        }
        content->setVisible(open);
    });
    return view;
}

QWidget* CleanupWindow::buildButtons() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("CleanupButtons"));
    cleanupEdge(bar, "top");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(8);
    row->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copy the list"), bar);
    m_copy->setObjectName(QStringLiteral("CleanupCopy"));
    m_copy->setMinimumWidth(140);
    m_copy->setToolTip(QStringLiteral("Copy everything shown here as text"));
    m_copy->setAutoDefault(false);
    m_close = new QPushButton(QStringLiteral("Close"), bar);
    m_close->setObjectName(QStringLiteral("CleanupClose"));
    m_close->setMinimumWidth(120);
    m_close->setProperty("class", QStringLiteral("accent"));
    // This window is a plain QWidget, and Qt looks for a default button only inside a QDialog, so
    // keyPressEvent is what lets Return press Close while the focus is elsewhere.
    m_close->setDefault(true);
    row->addWidget(m_copy);
    row->addWidget(m_close);
    connect(m_copy, &QPushButton::clicked, this, [this] { shell::detach(QStringLiteral("CleanupWindow.Copy"), copyAsync()); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    return bar;
}

bool CleanupWindow::isLoading() const {
    // The pointers are tested first because a window without a tidy panel has no panels, and then
    // the result is false. A running reloadReportAsync is not counted.
    if (m_inspector && m_inspector->busyCount() > 0) return true;
    if (m_tidy && (m_tidy->isBusy() || (m_tidy->spacePanel() && m_tidy->spacePanel()->isBusy()))) return true;
    return m_merge && m_merge->isBusy();
}

QCoro::Task<> CleanupWindow::copyAsync() {
    QPointer<CleanupWindow> alive(this);
    // Taken before the wait, so the retries write the same text even if a reload replaces m_report
    // in between.
    const QString text = m_report.asText();
    // The coroutine lambda captures nothing and takes the text by value: a capture would live in
    // the lambda object, not in the coroutine, and could be gone by the time it resumes.
    CleanupReport::ClipboardWriter writer = [](QString copied) -> QCoro::Task<> {
        QClipboard* clipboard = QApplication::clipboard();
        // Thrown rather than returned, since the retry in CleanupReport::copyAsync goes by
        // failures.
        if (!clipboard) throw std::runtime_error("The clipboard is not available.");
        clipboard->setText(copied, QClipboard::Clipboard);
        co_return;
    };
    CleanupReport::ErrorReporter reporter = [](std::exception_ptr failure) {
        shell::CrashReporter::logCrash(QStringLiteral("CleanupWindow.Copy"), failure);
    };
    const bool copied = co_await CleanupReport::copyAsync(std::move(writer), text, std::move(reporter));
    if (!alive) co_return;
    m_copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Could not copy - try again"));
}

QCoro::Task<std::optional<QString>> CleanupWindow::chooseTidyFolderAsync() {
    return shell::DialogService::pickFolderOf(shell::FolderKind::Copies, this,
                                              QStringLiteral("Choose where to save the tidied copy"));
}

void CleanupWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Keys that a focused child has used do not arrive here. click() takes the same path as the
    // mouse and so ends in closeEvent.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_close->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CleanupWindow::closeEvent(QCloseEvent* event) {
    // Button, keys and window frame all lead here, so closed covers each of these ways of closing.
    // The signal comes last, and no member is touched after it.
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

}  // namespace plexa::views
