// SettingsView: two cards, the appearance switch and what the engine says about itself.
#include "Views/Pages/settings_view.hpp"

#include "Duderu.UI/Controls/Parameters/compact_toggle.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

namespace r = engine::reply;

// An empty `styleClass` leaves the label without a `class` property at all. The parent owns the
// label, so callers keep a pointer only when they mean to change the text later.
QLabel* settingsLabel(const QString& text, const QString& styleClass, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    return label;
}

// Captions are the long texts of the cards, so they wrap; without it a sentence would set the
// minimum width of the whole column.
QLabel* settingsCaption(const QString& text, QWidget* parent) {
    QLabel* label = settingsLabel(text, QStringLiteral("caption"), parent);
    label->setWordWrap(true);
    return label;
}

// A framed card with its heading; the card's column is handed back.
QFrame* settingsCard(const QString& heading, QWidget* parent, QVBoxLayout** column) {
    // `column` is written without a test, so callers must pass a real address. The layout it
    // receives belongs to the card and already holds the heading, so whatever a caller adds lands
    // below that heading.
    auto* card = new QFrame(parent);
    card->setProperty("class", QStringLiteral("tableCard"));
    *column = new QVBoxLayout(card);
    (*column)->setContentsMargins(16, 12, 16, 12);
    (*column)->setSpacing(8);
    (*column)->addWidget(settingsLabel(heading, QStringLiteral("strong"), card));
    return card;
}

}  // namespace

SettingsView::SettingsView(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("SettingsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the viewport, which makes the captions wrap. With a holder
    // of fixed size, text past the right edge would be out of reach, as the horizontal bar is
    // switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Made without a parent because `setWidget` hands it to the scroll area, which deletes it.
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    scroll->setWidget(holder);
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(holder);
    // The column grows with the window up to 680 pixels; the width beyond that goes to the stretch
    // at its right, so the cards stay at the left edge.
    content->setMaximumWidth(680);
    holderRow->addWidget(content, 1);
    holderRow->addStretch(0);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel* crumb = settingsLabel(QStringLiteral("MORE"), QStringLiteral("crumb"), content);
    crumb->setObjectName(QStringLiteral("CrumbSettingsView"));
    titles->addWidget(crumb);
    titles->addWidget(settingsLabel(QStringLiteral("Settings"), QStringLiteral("page"), content));
    stack->addLayout(titles);

    QVBoxLayout* appearance = nullptr;
    stack->addWidget(settingsCard(QStringLiteral("Appearance"), content, &appearance));
    // Checked means day and unchecked means night, so the first text fits the unchecked state the
    // switch starts in.
    m_switch = new ui::CompactToggle(QStringLiteral("Night"), content);
    m_switch->setObjectName(QStringLiteral("ThemeSwitch"));
    m_switch->setCheckable(true);
    appearance->addWidget(m_switch, 0, Qt::AlignLeft);
    appearance->addWidget(
        settingsCaption(QStringLiteral("Daylight is the default, the same as the website and the user guide."), content));

    QVBoxLayout* about = nullptr;
    stack->addWidget(settingsCard(QStringLiteral("About"), content, &about));
    m_about = settingsLabel(QString(), QStringLiteral("mono"), content);
    m_about->setObjectName(QStringLiteral("AboutText"));
    m_about->setWordWrap(true);
    m_about->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    about->addWidget(m_about);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* openData = new QPushButton(QStringLiteral("Open data folder"), content);
    openData->setObjectName(QStringLiteral("OpenDataFolderButton"));
    auto* openLogs = new QPushButton(QStringLiteral("Open logs folder"), content);
    openLogs->setObjectName(QStringLiteral("OpenLogsFolderButton"));
    buttons->addWidget(openData);
    buttons->addWidget(openLogs);
    buttons->addStretch(1);
    about->addLayout(buttons);
    about->addWidget(settingsCaption(
        QStringLiteral("Logs: engine.log (every engine call, dependency resolutions, file copies — JSON lines), "
                       "shell-rpc.log (UI↔engine calls with timing), shell-crash.log. Each export also writes "
                       "Reports/copied-files-report.csv listing every copied sample, its donor, destination, and the "
                       "reason chain."),
        content));
    // Takes the spare height, so the cards keep to the top instead of spreading over a tall
    // window.
    stack->addStretch(1);

    // `toggled` is raised by `setChecked` as well as by a click, which is why `showTheme` needs a
    // flag to tell the two apart.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) { onSwitchChanged(on); });
    connect(openData, &QPushButton::clicked, this, [this] { openDataFolder(); });
    connect(openLogs, &QPushButton::clicked, this, [this] { openLogsFolder(); });
}

// The flag is up while `setChecked` runs, because `onSwitchChanged` is called from inside it.
// Going from night to day, the handler sets the text to "Day" and returns before its signals. If
// the switch already has the wanted state, no `toggled` comes at all, so the text is also set
// here.
void SettingsView::showTheme(bool light) {
    m_settingSwitch = true;
    m_switch->setChecked(light);
    m_switch->setText(light ? QStringLiteral("Day") : QStringLiteral("Night"));
    m_settingSwitch = false;
}

void SettingsView::onSwitchChanged(bool on) {
    // The switch names the appearance it shows.
    m_switch->setText(on ? QStringLiteral("Day") : QStringLiteral("Night"));
    // Past this point the change came from the user. The text above is set in both cases, so it
    // cannot disagree with the switch.
    if (m_settingSwitch || !QCoreApplication::instance()) return;
    Q_EMIT themeRequested(on);
    Q_EMIT status(on ? QStringLiteral("Day theme.") : QStringLiteral("Night theme."));
}

// Each label is padded to 13 characters, the length of "signed in as ", so in a fixed-width font
// the values start in one column. A new line has to keep that width.
QString SettingsView::aboutText(const engine::Json& reply) {
    const QStringList lines = {
        QStringLiteral("Plexa Studio — Linux build"),
        QStringLiteral("engine       ") + r::text(reply, "appVersion"),
        QStringLiteral("compiler     ") + r::text(reply, "compiler"),
        QStringLiteral("data         ") + r::text(reply, "dataDir"),
        QStringLiteral("logs         ") + r::text(reply, "logsDir"),
        QStringLiteral("project      ") + r::text(reply, "projectPath"),
        QStringLiteral("signed in as ") + r::text(reply, "username") + QStringLiteral(" (") + r::text(reply, "role") +
            QLatin1Char(')'),
    };
    return lines.join(QLatin1Char('\n'));
}

// The appearance is shown before the test for a session, so the switch is right even when there is
// no engine to ask.
QCoro::Task<> SettingsView::initializeAsync(engine::EngineSession* session) {
    m_session = session;
    showTheme(ui::Theme::instance().variant() != ui::ThemeVariant::Dark);
    if (!session) co_return;
    // The page may be destroyed while the call is awaited. After the await only the local `text`
    // and the static `aboutText` are used until this pointer has been tested.
    QPointer<SettingsView> alive(this);
    QString text;
    try {
        const engine::Json reply = co_await session->client().callAsync(QStringLiteral("settings.get"));
        text = aboutText(reply);
    } catch (const std::exception& failure) {
        // A failed call is told in the about text itself, in place of the engine's lines, and the
        // exception goes no further.
        text = QStringLiteral("Could not read settings: ") + engine::failureText(failure);
    }
    if (alive) m_about->setText(text);
}

// The directory is read from the session at each press. Without a session `engineNeeded` is raised
// and nothing is opened.
void SettingsView::openDataFolder() {
    if (!m_session) {
        Q_EMIT engineNeeded();
        return;
    }
    shell::DesktopShell::revealFolder(m_session->dataDirectory, window());
}

void SettingsView::openLogsFolder() {
    if (!m_session) {
        Q_EMIT engineNeeded();
        return;
    }
    // The logs are looked for in the `logs` folder inside the data directory: for a data directory
    // `/home/me/data` this opens `/home/me/data/logs`.
    shell::DesktopShell::revealFolder(QDir(m_session->dataDirectory).filePath(QStringLiteral("logs")), window());
}

}  // namespace plexa::views
