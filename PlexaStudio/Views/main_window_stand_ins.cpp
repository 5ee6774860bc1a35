// main_window_stand_ins: the least of each page that the main window hosts until the page
// itself is built.
#include "Views/main_window_stand_ins.hpp"

#include "App/dialog.hpp"
#include "Engine/reply_reading.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

namespace r = engine::reply;

// An empty styleClass or name leaves that property unset. The "class" property is what a style
// sheet's class selectors match, and the object name is what findChild looks up, as
// ValidationStandIn does for its crumb.
QLabel* standInLabel(const QString& text, const QString& styleClass, QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// Constructing the layout with the page as parent installs it on the page, so the page must not
// have a layout yet. The zero margins leave the distance from the edges to whatever hosts the
// page.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

}  // namespace

QWidget* pageHeader(const QString& crumbName, const QString& crumb, const QString& title, const QString& caption,
                    QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(standInLabel(crumb, QStringLiteral("crumb"), header, crumbName));
    column->addWidget(standInLabel(title, QStringLiteral("page"), header));
    // Without a caption no label is created, so the heading ends at the title with no blank line
    // or extra spacing below it. The Checks and Settings pages pass an empty string for this.
    if (!caption.isEmpty()) {
        QLabel* text = standInLabel(caption, QStringLiteral("caption"), header);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    return header;
}

QWidget* placeholderPage(const QString& objectName, const QString& crumbName, const QString& crumb,
                         const QString& title, const QString& caption) {
    // The page starts without a parent, so the caller owns it until it is placed in a widget or
    // layout that takes it over.
    auto* page = new QWidget;
    page->setObjectName(objectName);
    QVBoxLayout* column = pageColumn(page);
    column->addWidget(pageHeader(crumbName, crumb, title, caption, page));
    column->addStretch(1);
    return page;
}

// ---- Start ------------------------------------------------------------------------------------

StartStandIn::StartStandIn(QWidget* parent) : StartPage(parent) {
    setObjectName(QStringLiteral("StartView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 36, 40, 36);
    outer->setSpacing(16);
    outer->addWidget(pageHeader(QStringLiteral("CrumbStartView"), QStringLiteral("BUILD"),
                                QStringLiteral("Build a set for your keyboard"),
                                QStringLiteral("Import the sets you own, pick their sounds and Set Lists, and export "
                                               "one new set to load on your keyboard."),
                                this));
    auto* card = new QFrame(this);
    card->setProperty("class", QStringLiteral("card"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 16, 20, 18);
    cardColumn->setSpacing(10);
    m_mode = standInLabel(QStringLiteral("A NEW SET"), QStringLiteral("card-title"), card, QStringLiteral("StartMode"));
    cardColumn->addWidget(m_mode);
    m_setCount = standInLabel(QString(), QString(), card, QStringLiteral("StartSetCount"));
    cardColumn->addWidget(m_setCount);
    auto* keyboardRow = new QHBoxLayout;
    keyboardRow->setSpacing(8);
    keyboardRow->addWidget(standInLabel(QStringLiteral("Building for"), QStringLiteral("caption"), card));
    m_keyboard = new QComboBox(card);
    m_keyboard->setObjectName(QStringLiteral("StartKeyboard"));
    m_keyboard->setMinimumWidth(240);
    // The box has no entries yet; showKeyboards enables it once the engine's catalog has given it
    // at least one.
    m_keyboard->setEnabled(false);
    keyboardRow->addWidget(m_keyboard);
    keyboardRow->addStretch(1);
    cardColumn->addLayout(keyboardRow);
    auto* import = new QPushButton(QStringLiteral("Import a set…"), card);
    import->setObjectName(QStringLiteral("StartImportButton"));
    import->setProperty("class", QStringLiteral("accent"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(import);
    buttonRow->addStretch(1);
    cardColumn->addLayout(buttonRow);
    outer->addWidget(card);
    outer->addStretch(1);

    connect(import, &QPushButton::clicked, this, &StartStandIn::importRequested);
    // The activated signal comes from a user's choice and not from setCurrentIndex, and m_filling
    // also holds back anything raised while showKeyboards rebuilds the list. The item's data
    // carries the key and its text the label, as stored there.
    connect(m_keyboard, &QComboBox::activated, this, [this](int index) {
        if (m_filling || index < 0) return;
        emit keyboardChosen(m_keyboard->itemData(index).toString(), m_keyboard->itemText(index));
    });
}

// Gathers all three replies before touching a widget, so a call that throws leaves the page
// showing what it showed before. Without a session it finishes at once and emits nothing.
QCoro::Task<> StartStandIn::refreshAsync() {
    if (!m_session) co_return;
    // Numbers this refresh so that an older one can tell it was overtaken. If run 1 is still
    // waiting when a second call raises the counter to 2, run 1 finds 1 != 2 on resuming and
    // leaves the page to run 2.
    const quint64 run = ++m_refreshRun;
    QPointer<StartStandIn> alive(this);
    // The pointer is copied into the coroutine's frame because the page may be destroyed during an
    // await, after which m_session could no longer be read. The session itself has to outlive the
    // calls.
    engine::EngineSession* session = m_session;
    const auto packages = co_await session->listDonorsAsync();
    const engine::Json modeReply = co_await session->client().callAsync(QStringLiteral("plexa.build_mode"));
    engine::Json stateParams = engine::Json::object();
    stateParams["targetSetList"] = std::string("000");
    const engine::Json state = co_await session->client().callAsync(QStringLiteral("plexa.state"), stateParams);
    // The pointer test must come first, since m_refreshRun is a member of the page that may be
    // gone. One test is enough here because no member is used between the first await and this
    // line.
    if (!alive || run != m_refreshRun) co_return;
    m_setCount->setText(QString::number(packages.size()) + QStringLiteral(" set(s) imported"));
    // A state reply without a device leaves the keyboard list as it was; the count and the mode
    // are still updated.
    if (const engine::Json* device = r::member(state, "device")) showKeyboards(*device);
    const BuildMode mode = BuildMode::fromReply(modeReply);
    m_mode->setText(mode.chip().toUpper());
    emit modeChanged(mode);
}

// Rebuilds the list from the device's catalog and reselects the keyboard the engine reports, with
// m_filling set throughout so that the rebuild is not taken for a user's choice.
void StartStandIn::showKeyboards(const engine::Json& device) {
    m_filling = true;
    m_keyboard->clear();
    const QString selected = r::text(device, "selected");
    for (const engine::Json& entry : r::optionalArray(device, "catalog")) {
        m_keyboard->addItem(r::text(entry, "label"), r::text(entry, "key"));
        // The entry just added sits at count() - 1, so the third entry is selected as index 2. If
        // no key matches, the box stays on its first entry, which Qt selects when an empty box
        // receives an item.
        if (r::text(entry, "key") == selected) m_keyboard->setCurrentIndex(m_keyboard->count() - 1);
    }
    m_keyboard->setEnabled(m_keyboard->count() > 0);
    m_filling = false;
}

// ---- Checks, Settings -----------------------------------------------------------------------

ValidationStandIn::ValidationStandIn(QWidget* parent) : ValidationPage(parent) {
    setObjectName(QStringLiteral("ValidationView"));
    QVBoxLayout* column = pageColumn(this);
    QWidget* header = pageHeader(QStringLiteral("CrumbValidationView"), QStringLiteral("YOUR NEW SET"),
                                 QStringLiteral("Checks"), QString(), this);
    // The name must equal the crumb name passed to pageHeader above, because setSectionTitle uses
    // the pointer without testing it.
    m_crumb = header->findChild<QLabel*>(QStringLiteral("CrumbValidationView"));
    column->addWidget(header);
    column->addStretch(1);
}

void ValidationStandIn::setSectionTitle(const QString& text) {
    m_crumb->setText(text);
}

SettingsStandIn::SettingsStandIn(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("SettingsView"));
    QVBoxLayout* column = pageColumn(this);
    column->addWidget(pageHeader(QStringLiteral("CrumbSettingsView"), QStringLiteral("MORE"),
                                 QStringLiteral("Settings"), QString(), this));
    auto* row = new QHBoxLayout;
    m_light = new QPushButton(QStringLiteral("Day"), this);
    m_dark = new QPushButton(QStringLiteral("Night"), this);
    // The buttons share no exclusive group, so showTheme is what puts the pair into opposite
    // states.
    for (QPushButton* button : {m_light, m_dark}) {
        button->setCheckable(true);
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    connect(m_light, &QPushButton::clicked, this, [this] { emit themeRequested(true); });
    connect(m_dark, &QPushButton::clicked, this, [this] { emit themeRequested(false); });
}

// Setting the checked state from code does not emit clicked, so showing a theme cannot request it
// again.
void SettingsStandIn::showTheme(bool light) {
    m_light->setChecked(light);
    m_dark->setChecked(!light);
}

}  // namespace plexa::views
