// merge_panel: sounds stored twice, merged onto the copy the user keeps.
#include "Views/Cleanup/merge_panel.hpp"

#include "Views/Cleanup/tidy_words.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/engine_client.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views {

namespace {

using Json = MergePanel::Json;

// Pixel measures shared by sizeHint, paint and hit testing through layoutOf, so changing one moves
// the drawing and the click areas together.
constexpr int kMergeCardPadX = 10;
constexpr int kMergeCardPadY = 6;
constexpr int kMergeRadio = 16;
constexpr int kMergeViewMaximumHeight = 560;

// The copies' lines use the theme's fixed-width font. When that font carries neither a point nor a
// pixel size, it takes the point size of the view's font, so the text does not fall back to an
// unrelated default.
QFont mergeMonoFont(const QFont& base) {
    QFont font = ui::Theme::instance().monospaceFont();
    if (font.pointSizeF() <= 0 && font.pixelSize() <= 0) font.setPointSizeF(base.pointSizeF());
    return font;
}

// Size hints are measured against the viewport, because a row has no final rectangle yet when its
// size is asked. A 600 pixel viewport gives 596; anything below 204 gives the floor of 200.
// Without an item view as the widget, the option's own rectangle is used.
int mergeViewWidth(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return std::max(200, view->viewport()->width() - 4);
    return std::max(200, option.rect.width());
}

QString mergeKeepLine(const MergeWords::Member& member) { return QStringLiteral("Keep  ") + member.line; }

const QColor mergeColour(const QWidget* widget, const char* key) { return ui::DesignTokens::color(widget, key); }

}  // namespace

// ---- rows ---------------------------------------------------------------------------------

void MergeRowsModel::setGroups(std::vector<MergeWords::Group> groups) {
    // Everything that refers to a group does so by its index in m_groups, so the choices and rows
    // are dropped together with the old groups. The reset signal also makes the delegate forget
    // its heights and the panel recompute "Merge all".
    beginResetModel();
    m_groups = std::move(groups);
    m_choices.clear();
    m_rows.clear();
    // Rows follow the order of MergeWords::kinds(), and a kind without groups gets no heading.
    // With 43 groups of one kind, the heading counts 43, 40 group rows follow, and the closing
    // line counts the remaining 3. Groups past the limit stay in m_groups and can still be read
    // through groups().
    for (const auto& [key, label] : MergeWords::kinds()) {
        std::vector<int> ofKind;
        for (std::size_t n = 0; n < m_groups.size(); ++n)
            if (m_groups[n].kindKey == key) ofKind.push_back(int(n));
        if (ofKind.empty()) continue;
        m_rows.push_back({Heading, MergeWords::kindHeading(label, int(ofKind.size()))});
        for (std::size_t n = 0; n < ofKind.size() && n < std::size_t(kShownPerKind); ++n) m_rows.push_back({GroupRow, QString(), ofKind[n]});
        if (ofKind.size() > std::size_t(kShownPerKind))
            m_rows.push_back({More, MergeWords::moreGroups(int(ofKind.size()) - kShownPerKind)});
    }
    endResetModel();
}

int MergeRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

// A group row answers the display and accessible text roles with one "Keep" line per copy, since
// the delegate paints the card itself and the text would otherwise be out of reach. Heading and
// More rows return their stored text, and GroupRole is -1 for them.
QVariant MergeRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= m_rows.size()) return {};
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case KindRole:
        return int(row.kind);
    case GroupRole:
        return row.group;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        if (row.kind != GroupRow) return row.text;
        QStringList lines;
        const MergeWords::Group& group = m_groups[std::size_t(row.group)];
        for (const MergeWords::Member& member : *group.members) lines.append(mergeKeepLine(member));
        return lines.join(QLatin1Char('\n'));
    }
    default:
        return {};
    }
}

// A stored choice wins over the proposed copy. Choices last only until the next setGroups, which
// clears them, so after a reload each group shows its proposal again.
int MergeRowsModel::chosen(int group) const {
    if (const auto found = m_choices.find(group); found != m_choices.end()) return found->second;
    return group >= 0 && std::size_t(group) < m_groups.size() ? m_groups[std::size_t(group)].keep : -1;
}

// Ignores an unknown group or member and a copy whose canKeep is false, so a stored choice can
// always be kept. A group without a row still records the choice but sends no signal, as there is
// nothing to repaint.
void MergeRowsModel::choose(int group, int member) {
    if (group < 0 || std::size_t(group) >= m_groups.size()) return;
    const auto& members = *m_groups[std::size_t(group)].members;
    if (member < 0 || std::size_t(member) >= members.size() || !members[std::size_t(member)].canKeep) return;
    // Taken before the choice is stored, because cardNote depends on the chosen copy; read
    // afterwards, the comparison below would never see a difference.
    const QString note = cardNote(group);
    m_choices[group] = member;
    const int row = rowOf(group);
    if (row < 0) return;
    // Another copy kept can add or take away the line under the card: its height is asked again.
    if (cardNote(group) != note) Q_EMIT layoutChanged();
    else Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

QString MergeRowsModel::mergeBlocked(int group) const {
    if (group < 0 || std::size_t(group) >= m_groups.size()) return {};
    const MergeWords::Group& shown = m_groups[std::size_t(group)];
    // With factory banks included, no group is reported as blocked. A group without a proposed
    // copy gives no reason here either; canMerge turns it down by its own test of keep.
    if (shown.keep < 0 || m_factoryBanks) return {};
    return MergeWords::nothingToMerge(shown, chosen(group));
}

bool MergeRowsModel::canMerge(int group) const {
    return group >= 0 && std::size_t(group) < m_groups.size() && m_groups[std::size_t(group)].keep >= 0 &&
           mergeBlocked(group).isEmpty();
}

QString MergeRowsModel::cardNote(int group) const {
    if (group < 0 || std::size_t(group) >= m_groups.size()) return {};
    const QString& refused = m_groups[std::size_t(group)].refused;
    const QString blocked = mergeBlocked(group);
    // When at least one part is empty, joining them gives the other part alone, or an empty text
    // when both are. The line break is added only between two real notes.
    if (refused.isEmpty() || blocked.isEmpty()) return refused + blocked;
    return refused + QLatin1Char('\n') + blocked;
}

int MergeRowsModel::rowOf(int group) const {
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].kind == GroupRow && m_rows[row].group == group) return int(row);
    return -1;
}

void MergeRowsModel::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    // All rows are reported as changed because each card draws its radios and button from the busy
    // flag. An empty model is skipped, since its last row would be -1.
    if (!m_rows.empty()) Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0));
}

// ---- painting -----------------------------------------------------------------------------

MergeGroupsDelegate::MergeGroupsDelegate(MergeRowsModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {
    // New groups, new heights.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_heights.clear(); });
}

// The one source of geometry for a card: sizeHint reads its height, paint draws into its
// rectangles and editorEvent tests clicks against them. The group must be a valid index, as it is
// not checked here. The row's height is not used, so sizeHint can pass a rectangle of height 0.
MergeGroupsDelegate::Layout MergeGroupsDelegate::layoutOf(const QRect& row, const QFont& font, int group) const {
    Layout layout;
    const MergeWords::Group& shown = m_model->groups()[std::size_t(group)];
    const QFontMetrics mono(mergeMonoFont(font));
    const QFontMetrics plain(font);
    const int left = row.left() + kMergeCardPadX;
    const int width = std::max(80, row.width() - 2 * kMergeCardPadX - 2);
    int y = row.top() + 2 + kMergeCardPadY;
    const int lineHeight = std::max(kMergeRadio + 4, mono.height() + 4);
    for (const MergeWords::Member& member : *shown.members) {
        layout.members.emplace_back(left, y, width, lineHeight);
        y += lineHeight + 2;
        if (!member.note.isEmpty()) {
            // The 10000 pixel height only gives the wrapped text room to grow; the measured height
            // is what counts. Notes start 24 pixels in, past the radio button, so they line up
            // with the text of the copy above.
            const QRect note = plain.boundingRect(QRect(left + kMergeRadio + 8, y, width - kMergeRadio - 8, 10000), Qt::TextWordWrap, member.note);
            layout.notes.emplace_back(left + kMergeRadio + 8, y, width - kMergeRadio - 8, note.height());
            y += note.height() + 2;
        } else {
            // An empty rectangle keeps notes and members the same length, so that paint can use
            // one index for both.
            layout.notes.emplace_back();
        }
    }
    const QString note = m_model->cardNote(group);
    if (!note.isEmpty()) {
        const QRect refused = plain.boundingRect(QRect(left, y, width, 10000), Qt::TextWordWrap, note);
        layout.refused = QRect(left, y, width, refused.height());
        y += refused.height() + 2;
    }
    const QString text = QStringLiteral("Merge these");
    layout.button = QRect(left, y + 2, plain.horizontalAdvance(text) + 28, std::max(26, plain.height() + 10));
    y = layout.button.bottom() + 1 + kMergeCardPadY + 2;
    layout.height = y - row.top();
    return layout;
}

QRect MergeGroupsDelegate::memberRect(const QRect& row, const QFont& font, int group, int member) const {
    const Layout layout = layoutOf(row, font, group);
    // A negative member becomes a very large unsigned number, so it fails the range test and gives
    // an empty rectangle like any other index out of range.
    return std::size_t(member) < layout.members.size() ? layout.members[std::size_t(member)] : QRect();
}

QRect MergeGroupsDelegate::buttonRect(const QRect& row, const QFont& font, int group) const {
    return layoutOf(row, font, group).button;
}

QSize MergeGroupsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = mergeViewWidth(option);
    const int kind = index.data(MergeRowsModel::KindRole).toInt();
    const QFontMetrics plain(option.font);
    if (kind == MergeRowsModel::GroupRow) {
        const int group = index.data(MergeRowsModel::GroupRole).toInt();
        // The note is part of the key because choosing another copy can change it, and the card's
        // height with it, while group, width and font stay the same. The group index has meaning
        // only for the current groups, which is why a model reset empties the map.
        const auto key = std::make_tuple(group, width, option.font.key(), m_model->cardNote(group));
        auto found = m_heights.find(key);
        if (found == m_heights.end()) found = m_heights.emplace(key, layoutOf(QRect(0, 0, width, 0), option.font, group).height).first;
        // The 6 pixels added are the gap below the card, so a layout height of 88 gives a row of
        // 94.
        return {width, found->second + 6};
    }
    const QRect text = plain.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
    return {width, text.height() + (kind == MergeRowsModel::Heading ? 10 : 6)};
}

void MergeGroupsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QWidget* widget = option.widget;
    const int kind = index.data(MergeRowsModel::KindRole).toInt();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The width used here must match the one in editorEvent. With different widths a note could
    // wrap differently, and the clicks would land beside the lines drawn.
    const QRect row = option.rect.adjusted(0, 0, -2, 0);
    if (kind != MergeRowsModel::GroupRow) {
        QFont font = option.font;
        if (kind == MergeRowsModel::Heading) font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(mergeColour(widget, kind == MergeRowsModel::Heading ? "TextPrimary" : "TextSecondary"));
        painter->drawText(row.adjusted(0, kind == MergeRowsModel::Heading ? 6 : 2, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
        // This early return needs its own restore to balance the save above; otherwise the
        // heading's font and pen would carry over to the next row.
        painter->restore();
        return;
    }
    const int group = index.data(MergeRowsModel::GroupRole).toInt();
    const MergeWords::Group& shown = m_model->groups()[std::size_t(group)];
    const Layout layout = layoutOf(row, option.font, group);
    QPainterPath card;
    // The half pixel offsets centre the 1 pixel outline on whole pixels, so its straight edges
    // stay sharp under antialiasing.
    card.addRoundedRect(QRectF(row.left() + 0.5, row.top() + 2.5, row.width() - 1, layout.height - 4), 6, 6);
    painter->setPen(QPen(mergeColour(widget, "BorderSubtle"), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(card);
    const int chosen = m_model->chosen(group);
    const QFont mono = mergeMonoFont(option.font);
    for (std::size_t n = 0; n < shown.members->size(); ++n) {
        const MergeWords::Member& member = (*shown.members)[n];
        const QRect line = layout.members[n];
        QStyleOptionButton radio;
        radio.rect = QRect(line.left(), line.center().y() - kMergeRadio / 2, kMergeRadio, kMergeRadio);
        radio.state = (int(n) == chosen ? QStyle::State_On : QStyle::State_Off);
        // A radio looks enabled under the same conditions in which a click on it has an effect:
        // the copy can be kept and no work is running.
        if (member.canKeep && !m_model->busy()) radio.state |= QStyle::State_Enabled;
        radio.palette = option.palette;
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
        painter->setFont(mono);
        painter->setPen(mergeColour(widget, "TextPrimary"));
        painter->setOpacity(member.canKeep ? 1.0 : 0.55);
        const QRect text = line.adjusted(kMergeRadio + 8, 0, 0, 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(mono).elidedText(mergeKeepLine(member), Qt::ElideRight, text.width()));
        // Opacity is set back before the note is drawn, so only the line of a copy that cannot be
        // kept is dimmed and its explanation stays fully legible.
        painter->setOpacity(1.0);
        if (!member.note.isEmpty()) {
            painter->setFont(option.font);
            painter->setPen(mergeColour(widget, "TextSecondary"));
            painter->drawText(layout.notes[n], Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, member.note);
        }
    }
    painter->setFont(option.font);
    if (const QString note = m_model->cardNote(group); !note.isEmpty()) {
        painter->setPen(mergeColour(widget, "TextSecondary"));
        painter->drawText(layout.refused, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note);
    }
    const bool blocked = !m_model->mergeBlocked(group).isEmpty();
    QStyleOptionButton button;
    button.rect = layout.button;
    button.text = QStringLiteral("Merge these");
    button.state = QStyle::State_Raised;
    if (m_model->canMerge(group) && !m_model->busy()) button.state |= QStyle::State_Enabled;
    button.palette = option.palette;
    button.fontMetrics = QFontMetrics(option.font);
    // The app's button style draws an off button as an on one: it is dimmed as an off copy is.
    if (blocked) painter->setOpacity(0.55);
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    painter->setOpacity(1.0);
    painter->restore();
}

bool MergeGroupsDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (index.data(MergeRowsModel::KindRole).toInt() != MergeRowsModel::GroupRow) return false;
    // A press is reported as handled but does nothing; the release does the work. Other events are
    // left to the view.
    if (event->type() != QEvent::MouseButtonRelease) return event->type() == QEvent::MouseButtonPress;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Releases of other buttons, and all releases during running work, are swallowed, so the
    // choices cannot be changed by mouse while a request is under way.
    if (mouse->button() != Qt::LeftButton || m_model->busy()) return true;
    const QPoint at = mouse->position().toPoint();
    const int group = index.data(MergeRowsModel::GroupRole).toInt();
    const Layout layout = layoutOf(option.rect.adjusted(0, 0, -2, 0), option.font, group);
    for (std::size_t n = 0; n < layout.members.size(); ++n)
        if (layout.members[n].contains(at)) {
            m_model->choose(group, int(n));
            return true;
        }
    // The delegate only announces the wish to merge; the panel connects this signal to its runner.
    // The canMerge test is needed because the button is merely painted and cannot refuse a click
    // itself.
    if (layout.button.contains(at) && m_model->canMerge(group)) Q_EMIT mergeRequested(group);
    return true;
}

// ---- panel --------------------------------------------------------------------------------

MergePanel::MergePanel(QString packageId, EngineCall call, QObject* parent)
    : QObject(parent),
      m_packageId(std::move(packageId)),
      m_call(std::move(call)),
      m_runner({QStringLiteral("MergePanel"), [this](bool busy) { setBusy(busy); }, [this](const QString& text) { m_status->setText(text); },
                [this] { return loadAsync(); }}) {
    // The controls exist from construction on, because the runner's callbacks and the loads use
    // the check boxes, buttons, status text and model. The body text and the list come later, in
    // build().
    m_content = new QWidget;
    m_copiesToInit = new QCheckBox(QStringLiteral("Set the copies to Init"));
    m_copiesToInit->setChecked(true);
    m_copiesToInit->setToolTip(QStringLiteral("Frees their slots. Leave it off if sounds already on your keyboard, outside this set, play a copy."));
    m_factoryBanks = new QCheckBox(QStringLiteral("Include KORG's factory banks"));
    m_factoryBanks->setToolTip(QStringLiteral("KORG fills some banks at the factory. We leave them as they are unless you tick this."));
    m_rows = new MergeRowsModel(this);
    m_previewAll = new QPushButton(QStringLiteral("Preview all"));
    m_previewAll->setAccessibleName(m_previewAll->text());
    m_mergeAll = new QPushButton(QStringLiteral("Merge all"));
    m_mergeAll->setAccessibleName(m_mergeAll->text());
    m_mergeAll->setToolTip(QStringLiteral("Merges every group shown, each onto the sound you chose to keep."));
    m_status = tidy_kit::statusText();
}

MergePanel::~MergePanel() {
    // Until build() has run, no section owns the content, so it is deleted here. Afterwards it
    // belongs to the section, and deleting it here too would free it twice.
    if (!m_section) delete m_content;
}

QWidget* MergePanel::build() {
    // A second call returns the existing section instead of laying out and connecting everything
    // again.
    if (m_section) return m_section;
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(tidy_kit::wrappedText(
        QStringLiteral("The same sound under another name or in another slot. Merge keeps one of each and points every Combination "
                       "part, Set List slot and Drum Track that played a copy at the one kept, so everything plays exactly as "
                       "before. Choose which one to keep."),
        "TextPrimary"));
    stack->addWidget(m_copiesToInit);
    stack->addWidget(m_factoryBanks);
    m_body = tidy_kit::wrappedText(QStringLiteral("Looking for sounds stored twice\u2026"), "TextSecondary");
    stack->addWidget(m_body);
    m_view = new QListView;
    m_view->setModel(m_rows);
    m_delegate = new MergeGroupsDelegate(m_rows, m_view);
    m_view->setItemDelegate(m_delegate);
    // Headings, cards and More lines differ in height, so the view must ask for each row's own
    // size.
    m_view->setUniformItemSizes(false);
    m_view->setResizeMode(QListView::Adjust);
    // Laid out a batch at a time between events, so a long list never holds the window up.
    m_view->setLayoutMode(QListView::Batched);
    m_view->setBatchSize(16);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setFrameShape(QFrame::NoFrame);
    QPalette clear = m_view->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_view->setPalette(clear);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setVisible(false);
    stack->addWidget(m_view);
    stack->addWidget(tidy_kit::row({m_previewAll, m_mergeAll}));
    stack->addWidget(m_status);
    connect(m_factoryBanks, &QCheckBox::clicked, this, [this] {
        // What the last answer said of the banks left out no longer holds.
        m_status->clear();
        // The model is told before the load starts, since mergeBlocked depends on this flag. The
        // load reads the check box itself for the engine's parameters.
        m_rows->setFactoryBanks(m_factoryBanks->isChecked());
        m_runner.start([this] { return loadAsync(); });
    });
    // These three signals cover what can change whether a merge is possible: a choice that alters
    // a card's note, a new set of groups, and a choice or busy change that only repaints.
    connect(m_rows, &QAbstractItemModel::layoutChanged, this, [this] { updateMergeAll(); });
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] { updateMergeAll(); });
    connect(m_rows, &QAbstractItemModel::dataChanged, this, [this] { updateMergeAll(); });
    connect(m_previewAll, &QPushButton::clicked, this, [this] { m_runner.start([this] { return previewAllAsync(); }); });
    connect(m_mergeAll, &QPushButton::clicked, this, [this] { m_runner.start([this] { return mergeAllAsync(); }); });
    connect(m_delegate, &MergeGroupsDelegate::mergeRequested, this,
            [this](int group) { m_runner.start([this, group] { return mergeGroupAsync(group); }); });
    auto* section = new tidy_kit::SectionExpander(QStringLiteral("Sounds stored twice"), m_content, true);
    m_section = section;
    // Without a parent of its own, the panel is handed to the section and is destroyed along with
    // it.
    if (!parent()) setParent(section);
    // Started last, when the body text and the list exist and the model's signals are connected,
    // so the first answer reaches all of them.
    m_runner.start([this] { return loadAsync(); });
    return section;
}

// Unlike reload(), this can be awaited and leaves the status text as it is.
QCoro::Task<> MergePanel::reloadAsync() { return m_runner.runAsync([this] { return loadAsync(); }); }

void MergePanel::reload() {
    // Another panel changed the set (its Undo last change among them): what this panel last said
    // it merged may be taken back, and its Undo no longer takes back that merge.
    m_status->clear();
    m_runner.start([this] { return loadAsync(); });
}

QCoro::Task<Json> MergePanel::ask(QString method, Json params) {
    return m_runner.callAsync(m_call, std::move(method), std::move(params));
}

// Fetches the groups anew and replaces the model's content, which also drops the user's choices.
// It leaves the status text alone, so the result of a merge stays readable after the reload that
// follows it. The null tests allow a load before build().
QCoro::Task<> MergePanel::loadAsync() {
    Json params = engine::JsonArgs::of("packageId", m_packageId, "includeFactoryBanks", m_factoryBanks->isChecked());
    const Json reply = co_await ask(QStringLiteral("donor.tidy_duplicates"), std::move(params));
    m_rows->setGroups(MergeWords::groups(reply));
    const bool none = m_rows->groups().empty();
    if (m_body) {
        m_body->setText(none ? QStringLiteral("No sound is stored twice in this set.") : QString());
        m_body->setVisible(none);
    }
    if (m_view) {
        m_view->setVisible(!none);
        // As tall as its rows, up to a height past which it scrolls.
        int height = 4;
        // Measuring stops once the limit is reached, so a long list is not measured to its end
        // here. With a heading of 26 and cards of 94, five cards give 500; a sixth makes 594,
        // which is cut to 560.
        for (int row = 0; row < m_rows->rowCount() && height < kMergeViewMaximumHeight; ++row) height += m_view->sizeHintForRow(row);
        m_view->setFixedHeight(std::min(height, kMergeViewMaximumHeight));
    }
}

// Each pair holds a copy of the group, so a request under way does not depend on the model's list.
// Groups beyond the shown rows are included with their proposed copy, and a choice of -1 means
// that none is proposed.
std::vector<std::pair<MergeWords::Group, int>> MergePanel::chosen() const {
    std::vector<std::pair<MergeWords::Group, int>> pairs;
    for (std::size_t n = 0; n < m_rows->groups().size(); ++n) pairs.emplace_back(m_rows->groups()[n], m_rows->chosen(int(n)));
    return pairs;
}

// Preview and apply build their operation here, so with the same choices and check boxes the
// preview describes the same operation that the merge sends.
Json MergePanel::opArgs(const std::vector<std::pair<MergeWords::Group, int>>& pairs) const {
    return engine::JsonArgs::of("packageId", m_packageId, "op",
                                MergeWords::mergeOp(pairs, m_copiesToInit->isChecked(), m_factoryBanks->isChecked()));
}

QCoro::Task<> MergePanel::previewAllAsync() {
    if (m_rows->groups().empty()) {
        m_status->setText(QStringLiteral("There is nothing to merge here."));
        co_return;
    }
    // A preview only fills the status text; it neither reloads the list nor emits changed().
    const Json reply = co_await ask(QStringLiteral("donor.tidy_preview"), opArgs(chosen()));
    m_status->setText(TidyWords::previewLines(reply).join(QLatin1Char('\n')));
}

QCoro::Task<> MergePanel::mergeAllAsync() {
    if (m_rows->groups().empty()) {
        m_status->setText(QStringLiteral("There is nothing to merge here."));
        co_return;
    }
    const Json reply = co_await ask(QStringLiteral("donor.tidy_apply"), opArgs(chosen()));
    m_status->setText(TidyWords::applied(reply));
    // The list is reloaded before changed() is emitted, so listeners find the new groups in the
    // model rather than the ones just merged.
    co_await loadAsync();
    Q_EMIT changed();
}

QCoro::Task<> MergePanel::mergeGroupAsync(int group) {
    const auto pairs = chosen();
    // The index is tested when the work runs rather than when the button was clicked, and an index
    // outside the current groups ends the work without a request.
    if (group < 0 || std::size_t(group) >= pairs.size()) co_return;
    std::vector<std::pair<MergeWords::Group, int>> one{pairs[std::size_t(group)]};
    const Json reply = co_await ask(QStringLiteral("donor.tidy_apply"), opArgs(one));
    m_status->setText(TidyWords::applied(reply));
    co_await loadAsync();
    Q_EMIT changed();
}

void MergePanel::setBusy(bool busy) {
    // Stored first, because updateMergeAll reads it. The model is told last, and its repaint
    // signal leads to updateMergeAll once more with the same result.
    m_busy = busy;
    m_previewAll->setEnabled(!busy && !m_rows->groups().empty());
    updateMergeAll();
    m_rows->setBusy(busy);
}

void MergePanel::updateMergeAll() {
    // Live only while some group can be merged: with every "Merge these" dimmed it would merge nothing.
    bool any = false;
    for (std::size_t group = 0; !any && group < m_rows->groups().size(); ++group) any = m_rows->canMerge(int(group));
    m_mergeAll->setEnabled(!m_busy && any);
}

QString MergePanel::statusLine() const { return m_status->text(); }

// isHidden() is true only after an explicit hide, so the text is also returned while the window
// itself is not on screen. Before build() there is no label and the result is empty.
QString MergePanel::bodyText() const { return m_body && !m_body->isHidden() ? m_body->text() : QString(); }

}  // namespace plexa::views
