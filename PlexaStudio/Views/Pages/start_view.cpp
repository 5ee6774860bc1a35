// StartView: the start page's frame and header, and the build mode's round trips; its build card
// is start_build_card's, its help cards start_help_cards'.
#include "Views/Pages/start_view.hpp"
#include "Shell/shell_messages.hpp"

#include "Duderu.UI/Themes/style_classes.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/start_page_words.hpp"
#include "Views/Pages/start_view_parts.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

namespace r = engine::reply;
using engine::IntoMySetList;
using engine::Json;
using engine::JsonArgs;
using engine::MySetList;

const QString kStartClickAddFirst =
    QStringLiteral("Click \"Add to this set\" first: then the Set Lists of your set are offered here.");
const QString kStartNoListWithSounds =
    QStringLiteral("Your set has no Set List with sounds in it: the sounds go into a new empty Set List.");
const QString kStartSetGone = QStringLiteral("The set you chose is no longer among your sets. Choose it again.");

// Said once the engine builds the next export the way the Samples choice shows.
QString startSamplesChosen(const QString& samples) {
    return samples == QStringLiteral("carry")
               ? QStringLiteral("The next export carries each library's own files with the .PCG.")
               : QStringLiteral("The next export links the samples: they stay in their User Sample Bank.");
}

void startSetItemEnabled(QComboBox* combo, int index, bool enabled) {
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
        if (QStandardItem* item = model->item(index)) item->setEnabled(enabled);
}

}  // namespace

StartView::StartView(QWidget* parent) : StartPage(parent) {
    setObjectName(QStringLiteral("StartView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(holder);
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(24, 18, 24, 24);
    auto* content = new QWidget(holder);
    content->setMaximumWidth(1180);
    holderRow->addWidget(content, 1);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    stack->addLayout(buildHeader(content));
    stack->addWidget(buildBuildCard(content));
    stack->addLayout(buildHelpCards(content));
    stack->addStretch(1);
    wireChoices();
}

// The crumb, the title with the keyboard it builds for, the lead.
QLayout* StartView::buildHeader(QWidget* content) {
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(startLabel(QStringLiteral("START"), QStringLiteral("crumb"), content));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_title = startLabel(QStringLiteral("Build a set for your keyboard"), QStringLiteral("page"), content);
    m_title->setObjectName(QStringLiteral("PageTitle"));
    titleRow->addWidget(m_title, 1);
    // The first step is done from here, above the build card that grows as sets are imported: the
    // button stays where it was after an import.
    auto* import = new QPushButton(QStringLiteral("Import a set\u2026"), content);
    import->setObjectName(QStringLiteral("StartImportSetButton"));
    connect(import, &QPushButton::clicked, this, &StartPage::importRequested);
    titleRow->addWidget(import);
    titleRow->addWidget(startLabel(QStringLiteral("Building for"), QStringLiteral("caption"), content));
    m_device = new QComboBox(content);
    m_device->setObjectName(QStringLiteral("StartDeviceCombo"));
    m_device->setToolTip(QStringLiteral(
        "The keyboard your set is built for. Your own sets of this keyboard are listed under Add to my set."));
    m_device->setAccessibleName(QStringLiteral("Building for"));
    m_device->setMinimumWidth(200);
    titleRow->addWidget(m_device);
    header->addLayout(titleRow);
    header->addWidget(startLabel(QStringLiteral("Pick Programs, Combinations or Set List slots from any of your sets. "
                                                "You do not need a Set List: a Program or Combination can go straight "
                                                "into a bank."),
                                 QStringLiteral("lead"), content, true));
    return header;
}

// The choices' controls answer once they show their first state (a toggle while they are built
// would send a choice nobody made).
void StartView::wireChoices() {
    connect(m_device, &QComboBox::currentIndexChanged, this, [this] { onDeviceChanged(); });
    connect(m_addSet, &QComboBox::currentIndexChanged, this, [this] { onAddSetComboChanged(); });
    connect(m_intoNew, &QRadioButton::toggled, this, [this](bool checked) { onIntoListChoice(m_intoNew, checked); });
    connect(m_intoMine, &QRadioButton::toggled, this, [this](bool checked) { onIntoListChoice(m_intoMine, checked); });
    // Activated, not changed: the list already shown, picked while the sounds go into a new list,
    // is a choice too.
    connect(m_intoList, &QComboBox::activated, this, [this] { onIntoListComboChanged(); });
    connect(m_linked, &QRadioButton::toggled, this, [this](bool checked) { onSamplesChoice(m_linked, checked); });
    connect(m_carried, &QRadioButton::toggled, this, [this](bool checked) { onSamplesChoice(m_carried, checked); });
}

// ---- Reading -----------------------------------------------------------------------------------

QCoro::Task<> StartView::refreshAsync() {
    if (!m_session) co_return;
    QPointer<StartView> alive(this);
    engine::EngineSession* session = m_session;
    const quint64 run = ++m_refreshRun;
    const Json list = co_await session->client().callAsync(QStringLiteral("donor.list"));
    if (!alive || run != m_refreshRun) co_return;
    const Json empty = Json::object();
    const Json* devicePtr = r::member(list, "device");
    const Json& device = devicePtr ? *devicePtr : empty;
    const QString chosenPlatform = r::text(device, "selected").startsWith(QStringLiteral("duderu"))
                                       ? QStringLiteral("duderu")
                                       : QStringLiteral("nautilus");
    const QString label = r::text(device, "label");
    m_keyboardLabel = label;
    showTitle();
    showKeyboards(device);

    m_setChoices.clear();
    m_otherSets.clear();
    for (const Json& package : r::optionalArray(list, "packages")) {
        if (package.is_null()) continue;
        const QString platform = r::text(package, "platform");
        if (platform == chosenPlatform)
            m_setChoices.push_back({r::text(package, "id"), r::text(package, "name")});
        else if (shell::StartPageWords::isOtherKeyboard(platform, chosenPlatform))
            m_otherSets.append(r::text(package, "name"));
    }
    m_otherFamily = shell::StartPageWords::family(chosenPlatform == QStringLiteral("duderu") ? QStringLiteral("nautilus")
                                                                                           : QStringLiteral("duderu"));
    const QString hint = shell::StartPageWords::otherKeyboardHint(m_otherFamily, m_otherSets);
    m_otherHint->setText(hint);
    m_otherHint->setVisible(!hint.isEmpty());
    m_selectionGuard = true;
    m_addSet->clear();
    for (const SetChoice& choice : m_setChoices) m_addSet->addItem(choice.name, choice.packageId);
    m_addSet->setCurrentIndex(-1);
    // Asked to import only while no set of this keyboard is imported.
    m_addSet->setPlaceholderText(m_setChoices.empty() ? QStringLiteral("Import your keyboard's set under Sets first")
                                                      : QStringLiteral("Choose one of your sets"));
    m_selectionGuard = false;

    const quint64 modeRun = ++m_modeRun;
    const Json modeReply = co_await session->client().callAsync(QStringLiteral("plexa.build_mode"));
    if (!alive || run != m_refreshRun) co_return;
    if (modeRun == m_modeRun) takeMode(BuildMode::fromReply(modeReply));
    if (!alive) co_return;  // a listener of the mode may have closed the page
    co_await refreshMyListsAsync();
}

void StartView::showKeyboards(const Json& device) {
    m_keyboardGuard = true;
    m_keyboards.clear();
    m_device->clear();
    for (const Json& entry : r::optionalArray(device, "catalog")) {
        const QString label = r::stringOnly(entry, "label");
        const QString key = r::stringOnly(entry, "key");
        if (label.isEmpty() || key.isEmpty()) continue;
        // A label given twice is offered once, with its last key.
        const int shown = m_device->findText(label);
        if (shown < 0)
            m_device->addItem(label, key);
        else
            m_device->setItemData(shown, key);
        m_keyboards.insert(label, key);
    }
    m_device->setCurrentIndex(m_device->findText(r::text(device, "label")));
    m_keyboardGuard = false;
}

QCoro::Task<> StartView::refreshMyListsAsync() {
    QPointer<StartView> alive(this);
    const BuildMode mode = m_mode;
    const quint64 run = ++m_listsRun;
    if (m_session && mode.adding && mode.ready && !mode.packageId.isEmpty()) {
        engine::EngineSession* session = m_session;
        std::vector<MySetList> lists;
        QString failure;
        try {
            const Json reply = co_await session->client().callAsync(QStringLiteral("plexa.my_set_lists"));
            lists = IntoMySetList::parseLists(reply);
        } catch (const std::exception& error) {
            failure = engine::failureText(error);
        }
        if (!alive || run != m_listsRun) co_return;
        m_userLists = std::move(lists);
        m_listsFailure = failure;
        m_listsReadFor = mode.packageId;
    } else {
        m_userLists.clear();
        m_listsFailure.clear();
        m_listsReadFor.clear();
    }
    showIntoChoice();
}

// ---- Showing -----------------------------------------------------------------------------------

void StartView::takeMode(const BuildMode& mode) {
    showMode(mode);
    Q_EMIT modeChanged(mode);
}

void StartView::showTitle() {
    const QString keyboard = m_keyboardLabel.isEmpty() ? QStringLiteral("keyboard") : m_keyboardLabel;
    // Adding, the set built is the user's own.
    m_title->setText(m_mode.adding && !m_mode.setName.isEmpty()
                         ? QStringLiteral("Add sounds to your set ") + m_mode.setName + QStringLiteral(" for your ") + keyboard
                         : QStringLiteral("Build a set for your ") + keyboard);
}

void StartView::showMode(const BuildMode& mode) {
    m_mode = mode;
    showTitle();
    if (mode.intoMine()) {
        m_lastOwnList = mode.intoSetList;
        m_lastOwnListFor = mode.packageId;
    }
    if (mode.adding && mode.ready) {
        m_addingFor = mode.packageId;
        m_addingInto = mode.intoSetList;
        m_addingIntoName = mode.intoSetListName;
    }
    ui::StyleClasses::toggle(m_newCard, QStringLiteral("chosen"), !mode.adding);
    ui::StyleClasses::toggle(m_addCard, QStringLiteral("chosen"), mode.adding);
    m_newChosen->setVisible(!mode.adding);
    m_addChosen->setVisible(mode.adding && mode.ready);
    m_selectionGuard = true;
    int selected = -1;
    // In a new set the set last added to stays chosen, for the way back.
    const QString shownSet = mode.adding ? mode.packageId : m_addingFor;
    for (std::size_t i = 0; i < m_setChoices.size(); ++i) {
        if (m_setChoices[i].packageId == shownSet) {
            selected = static_cast<int>(i);
            break;
        }
    }
    m_addSet->setCurrentIndex(selected);
    if (mode.samples == QStringLiteral("carry"))
        m_carried->setChecked(true);
    else
        m_linked->setChecked(true);
    m_selectionGuard = false;
    const bool gone = mode.adding && !mode.ready;
    m_addNote->setText(gone ? kStartSetGone : QString());
    m_addNote->setVisible(gone);
    showIntoChoice();
}

void StartView::forgetProjectChoices() {
    // The way back to adding and the list last chosen were the last project's: the engine keeps
    // neither for the next one.
    m_lastOwnList.clear();
    m_lastOwnListFor.clear();
    m_addingFor.clear();
    m_addingInto.clear();
    m_addingIntoName.clear();
    m_insteadOfRefused.clear();
    m_newListRefusal.clear();
    m_newListRefusalFor.clear();
    // What the last switch let go or refused was said of the last project's sounds.
    m_switchNote->clear();
    m_switchNote->hide();
    showIntoChoice();
}

bool StartView::listsLoadedFor(const QString& packageId) const {
    return !packageId.isEmpty() && m_listsReadFor == packageId;
}

const StartView::SetChoice* StartView::selectedSet() const {
    const int index = m_addSet->currentIndex();
    return index >= 0 && index < static_cast<int>(m_setChoices.size()) ? &m_setChoices[static_cast<size_t>(index)]
                                                                        : nullptr;
}

const MySetList* StartView::chosenList() const {
    const int index = m_intoList->currentIndex();
    return index >= 0 && index < static_cast<int>(m_shownLists.size()) ? &m_shownLists[static_cast<size_t>(index)]
                                                                        : nullptr;
}

void StartView::showIntoChoice() {
    const SetChoice* selected = selectedSet();
    const bool chosenIsModes = m_mode.adding && m_mode.ready && selected && selected->packageId == m_mode.packageId;
    const bool loaded = chosenIsModes && listsLoadedFor(m_mode.packageId);
    const bool failed = loaded && !m_listsFailure.isEmpty();
    m_shownLists = loaded ? m_userLists : std::vector<MySetList>{};
    m_selectionGuard = true;
    m_intoList->clear();
    int current = -1;
    for (std::size_t i = 0; i < m_shownLists.size(); ++i) {
        const MySetList& list = m_shownLists[i];
        m_intoList->addItem(IntoMySetList::comboText(list));
        startSetItemEnabled(m_intoList, static_cast<int>(i), !list.full);
        if (current < 0 && list.index == m_mode.intoSetList) current = static_cast<int>(i);
    }
    // Into a new empty Set List for now, the list chosen last stays selected for the way back.
    if (current < 0 && !m_mode.intoMine() && m_lastOwnListFor == m_mode.packageId)
        for (std::size_t i = 0; i < m_shownLists.size(); ++i)
            if (m_shownLists[i].index == m_lastOwnList && !m_shownLists[i].full) current = static_cast<int>(i);
    // A new empty Set List the user's file has no place for is no choice: it is shown off, with
    // why, and the first of the user's lists that takes the sounds is chosen instead, once.
    // Into one of the user's lists the engine says nothing of a new one: what it said last of this
    // set stands.
    if (chosenIsModes && (!m_mode.newSetListNoPlace.isEmpty() || !m_mode.intoMine())) {
        m_newListRefusal = m_mode.newSetListNoPlace;
        m_newListRefusalFor = m_mode.packageId;
    }
    const bool newRefused = chosenIsModes && m_newListRefusalFor == m_mode.packageId && !m_newListRefusal.isEmpty();
    QString instead;
    if (newRefused && !m_mode.intoMine())
        for (std::size_t i = 0; i < m_shownLists.size(); ++i)
            if (!m_shownLists[i].full && !m_shownLists[i].isNew) {
                if (m_insteadOfRefused != m_mode.packageId + m_shownLists[i].index) {
                    current = static_cast<int>(i);
                    instead = m_shownLists[i].index;
                }
                break;
            }
    m_intoNew->setEnabled(!newRefused);
    m_intoNew->setToolTip(newRefused ? m_newListRefusal : QString());
    m_intoList->setCurrentIndex(current);
    const bool shown = !m_shownLists.empty();
    // In a new set, the own list chosen when last adding to the set shown comes back with it.
    const bool keptOwn = !m_mode.adding && selected && selected->packageId == m_addingFor && !m_addingInto.isEmpty();
    m_intoList->setEnabled(shown);
    m_intoMine->setEnabled(shown || m_mode.intoMine());
    if (m_mode.intoMine() || keptOwn || !instead.isEmpty())
        m_intoMine->setChecked(true);
    else
        m_intoNew->setChecked(true);
    m_selectionGuard = false;

    QString hint;
    if (failed) {
        // Not a set without Set Lists: the lists are unknown, so nothing about them is sent.
        hint = QStringLiteral("The Set Lists of your set could not be read: ") + m_listsFailure;
        if (m_mode.intoMine()) hint += QLatin1Char(' ') + IntoMySetList::summary(m_mode.intoSetList, m_mode.intoSetListName);
    } else if (m_mode.intoMine()) {
        hint = IntoMySetList::summary(m_mode.intoSetList, m_mode.intoSetListName);
        // What stays in a list the file has no place for, as the Set Lists page says of it.
        for (const QString& without : m_mode.listsWithoutPlace) hint += QLatin1Char(' ') + without;
    } else if (keptOwn) {
        hint = QStringLiteral("Click \"Add to this set\" to add to it again: the Set List sounds go into your ") +
               IntoMySetList::label(m_addingInto, m_addingIntoName) + QStringLiteral(" again.");
    } else if (!chosenIsModes) {
        hint = kStartClickAddFirst;
    } else if (!m_mode.newSetListNoPlace.isEmpty()) {
        hint = m_mode.newSetListNoPlace;
    } else if (loaded && !shown) {
        hint = kStartNoListWithSounds;
        if (!m_mode.newSetList.isEmpty()) hint += QLatin1Char(' ') + m_mode.intoNewList();
    } else if (!m_mode.newSetList.isEmpty()) {
        hint = m_mode.intoNewList();
    }
    // Sounds placed into another list made for the set go there, whatever the choice above says;
    // where the set's file has room for no new list, its refusal (the tip) names them instead.
    if (!failed && chosenIsModes && !newRefused)
        for (const MySetList& list : m_shownLists)
            if (list.isNew && list.placed > 0 && !(list.index == m_mode.newSetList && !m_mode.intoMine()))
                hint += (hint.isEmpty() ? QString() : QStringLiteral(" ")) + IntoMySetList::placedInNewList(list);
    showIntoHint(hint);
    if (instead.isEmpty()) return;
    m_insteadOfRefused = m_mode.packageId + instead;
    shell::detach(QStringLiteral("StartView.ChooseInsteadOfRefused"), applyIntoAsync(instead));
}

void StartView::showSwitch(const QString& head, const Json& reply) {
    const QString refused = shell::ShellMessages::refusedSounds(reply);
    const QString freed = shell::ShellMessages::noLongerRefused(reply);
    const QString refuses = shell::ShellMessages::refusesNow(reply, head);
    // A refusal of something else than a sound (a Set List the set's file has no place for) has
    // no name of its own for the line: its words are under the choices.
    const QString told = !refused.isEmpty()   ? refused
                         : !refuses.isEmpty() ? QStringLiteral("The export now refuses what the Start page says.")
                                              : QString();
    QStringList note;
    if (!refuses.isEmpty()) note.append(refuses);
    if (!freed.isEmpty()) note.append(freed);
    m_switchNote->setText(note.join(QStringLiteral("\n\n")));
    m_switchNote->setVisible(!note.isEmpty());
    QString line = head;
    // An empty list the new set's base cannot hold goes at the switch: it is named there.
    for (const Json& dropped : r::optionalArray(reply, "setListsDropped"))
        if (dropped.is_string()) line += QLatin1Char(' ') + QString::fromStdString(dropped.get<std::string>());
    for (const QString& sentence : {told, freed})
        if (!sentence.isEmpty()) line += QLatin1Char(' ') + sentence;
    Q_EMIT status(line);
}

void StartView::showIntoHint(const QString& text) {
    m_intoHint->setText(text);
    m_intoHint->setVisible(!text.isEmpty());
}

// ---- The user's choices ------------------------------------------------------------------------

void StartView::onDeviceChanged() {
    if (m_keyboardGuard || !m_session) return;
    const QString label = m_device->currentText();
    if (m_keyboards.contains(label)) Q_EMIT keyboardChosen(m_keyboards.value(label), label);
}

QCoro::Task<> StartView::chooseNewAsync() {
    if (!m_session) {
        Q_EMIT engineNeeded();
        co_return;
    }
    QPointer<StartView> alive(this);
    engine::EngineSession* session = m_session;
    const quint64 run = ++m_modeRun;
    try {
        const Json reply =
            co_await session->client().callAsync(QStringLiteral("plexa.set_build_mode"), JsonArgs::of("mode", "new"));
        if (!alive || run != m_modeRun) co_return;
        takeMode(BuildMode::fromReply(reply));
        if (!alive) co_return;
        showSwitch(QStringLiteral("You are building a new set."), reply);
        if (!alive) co_return;
        co_await refreshMyListsAsync();
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(engine::failureText(failure));
    }
}

QCoro::Task<> StartView::chooseAddAsync() {
    if (!m_session) {
        Q_EMIT engineNeeded();
        co_return;
    }
    const SetChoice* selected = selectedSet();
    if (!selected) {
        m_addNote->setText(!m_setChoices.empty()
                               ? QStringLiteral("Choose your set first.")
                               : shell::StartPageWords::noSetToAdd(m_otherFamily, static_cast<int>(m_otherSets.size())));
        m_addNote->show();
        co_return;
    }
    QPointer<StartView> alive(this);
    engine::EngineSession* session = m_session;
    const QString packageId = selected->packageId;
    const QString samples = m_carried->isChecked() ? QStringLiteral("carry") : QStringLiteral("link");
    Json params = JsonArgs::of("mode", "add", "packageId", packageId, "samples", samples);
    // Lists that could not be read say nothing of where the Set List sounds go: the engine keeps its choice.
    if (listsLoadedFor(packageId) && m_listsFailure.isEmpty()) {
        const QString value = IntoMySetList::intoValue(m_intoMine->isChecked(), chosenList());
        if (!value.isEmpty() || m_mode.intoMine()) params["intoSetList"] = value.toStdString();
    }
    const quint64 run = ++m_modeRun;
    try {
        const Json reply = co_await session->client().callAsync(QStringLiteral("plexa.set_build_mode"), params);
        if (!alive || run != m_modeRun) co_return;
        const BuildMode mode = BuildMode::fromReply(reply);
        takeMode(mode);
        if (!alive) co_return;
        // The sounds placed before that the export refuses in this set are said at the switch.
        showSwitch(QStringLiteral("You are adding to your set ") + mode.setName + QLatin1Char('.'), reply);
        if (!alive) co_return;
        co_await refreshMyListsAsync();
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        m_addNote->setText(engine::failureText(failure));
        m_addNote->show();
    }
}

void StartView::onAddSetComboChanged() {
    if (m_selectionGuard) return;
    shell::detach(QStringLiteral("StartView.OnAddSetComboChanged"), addSetComboChangedAsync());
}

QCoro::Task<> StartView::addSetComboChangedAsync() {
    QPointer<StartView> alive(this);
    try {
        showIntoChoice();
        const SetChoice* selected = selectedSet();
        if (selected && m_mode.adding && selected->packageId == m_mode.packageId && !listsLoadedFor(selected->packageId))
            co_await refreshMyListsAsync();
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(engine::failureText(failure));
    }
}

void StartView::onIntoListChoice(QRadioButton* sender, bool checked) {
    if (m_selectionGuard || !checked) return;
    shell::detach(QStringLiteral("StartView.OnIntoListChoice"), intoListChoiceAsync(sender == m_intoMine));
}

QCoro::Task<> StartView::intoListChoiceAsync(bool mine) {
    QPointer<StartView> alive(this);
    try {
        if (!mine) {
            if (m_mode.intoMine())
                co_await applyIntoAsync(QString());
            else
                showIntoChoice();
            co_return;
        }
        const MySetList* list = chosenList();
        if (!list) {
            showIntoHint(QStringLiteral("Choose one of your Set Lists."));
        } else if (list->isNew) {
            co_await chooseMadeListAsync(*list);
        } else if (list->full) {
            showIntoHint(IntoMySetList::listFull(list->index, list->name));
        } else if (list->index != m_mode.intoSetList) {
            co_await applyIntoAsync(list->index);
        }
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(engine::failureText(failure));
    }
}

void StartView::onIntoListComboChanged() {
    if (m_selectionGuard || !chosenList()) return;
    shell::detach(QStringLiteral("StartView.OnIntoListComboChanged"), intoListComboChangedAsync());
}

QCoro::Task<> StartView::intoListComboChangedAsync() {
    QPointer<StartView> alive(this);
    try {
        m_selectionGuard = true;
        m_intoMine->setChecked(true);
        m_selectionGuard = false;
        const MySetList* list = chosenList();
        if (!list) co_return;
        if (list->isNew) {
            co_await chooseMadeListAsync(*list);
        } else if (list->full) {
            showIntoHint(IntoMySetList::listFull(list->index, list->name));
        } else if (list->index != m_mode.intoSetList) {
            co_await applyIntoAsync(list->index);
        }
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        m_selectionGuard = false;
        Q_EMIT status(engine::failureText(failure));
    }
}

// A list made for the set in this project is the list the engine names for the Set List sounds
// when none of the user's saved lists takes them ("A new empty Set List", whose hint names it).
QCoro::Task<> StartView::chooseMadeListAsync(MySetList list) {
    if (m_mode.intoMine() || m_mode.newSetList != list.index)
        co_await applyIntoAsync(QString());
    else
        showIntoChoice();
}

void StartView::onSamplesChoice(QRadioButton* sender, bool checked) {
    if (m_selectionGuard || !checked) return;
    const QString samples = sender == m_carried ? QStringLiteral("carry") : QStringLiteral("link");
    // Before "Add to this set" the choice goes with it; once adding, the next export is built the way shown.
    if (!m_session || !(m_mode.adding && m_mode.ready) || samples == m_mode.samples) return;
    shell::detach(QStringLiteral("StartView.OnSamplesChoice"),
                applyAddingAsync(samples, m_mode.intoMine() ? m_mode.intoSetList : QString()));
}

QCoro::Task<> StartView::applyIntoAsync(QString value) { return applyAddingAsync(m_mode.samples, std::move(value)); }

QCoro::Task<> StartView::applyAddingAsync(QString samples, QString into) {
    if (!m_session || !(m_mode.adding && m_mode.ready)) {
        showIntoChoice();
        co_return;
    }
    QPointer<StartView> alive(this);
    engine::EngineSession* session = m_session;
    const BuildMode before = m_mode;
    const quint64 run = ++m_modeRun;
    QString refusal;
    try {
        Json params =
            JsonArgs::of("mode", "add", "packageId", m_mode.packageId, "samples", samples, "intoSetList", into);
        const Json reply = co_await session->client().callAsync(QStringLiteral("plexa.set_build_mode"), params);
        if (!alive) co_return;
        if (run == m_modeRun) {
            const BuildMode mode = BuildMode::fromReply(reply);
            takeMode(mode);
            if (!alive) co_return;
            showSwitch(samples != before.samples ? startSamplesChosen(mode.samples)
                       : mode.intoMine()            ? IntoMySetList::chosen(mode.intoSetList, mode.intoSetListName)
                                                    : mode.intoNewList(),
                       reply);
            if (!alive) co_return;
        }
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        refusal = engine::failureText(failure);
    }
    // What the engine holds now, after a refusal too.
    const quint64 reread = ++m_modeRun;
    try {
        const Json modeReply = co_await session->client().callAsync(QStringLiteral("plexa.build_mode"));
        if (!alive || reread != m_modeRun) co_return;
        takeMode(BuildMode::fromReply(modeReply));
        if (!alive) co_return;
        co_await refreshMyListsAsync();
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        Q_EMIT status(engine::failureText(failure));
    }
    if (!alive || refusal.isEmpty()) co_return;
    showIntoHint(refusal);
    Q_EMIT status(refusal);
}

}  // namespace plexa::views
