#pragma once
// multisamples_view: the main window's Multisamples page. For one source chosen under "Show" (an
// imported set or the new set) it lists the set's own multisamples (with their KMP file and
// size) and the ROM samples its Programs play; choosing one of an imported set's own
// multisamples puts its zones on a keyboard, and pointing at a key tells which sample it plays.
// Buttons open the Sample Editor for the set, ask for a new multisample from WAV files and pop
// the lists out into a window of text lines. Nothing here changes a set.
//
// Key maps are read once and kept per set; a set's kept lists and key maps are dropped when the
// sets are listed again and when its multisamples change under the app's own hand (a deletion),
// so a deleted multisample's zones are never shown from memory. A key map that arrives after a
// newer choice, and a listing that arrives after a newer source was chosen, are dropped.
#include "Engine/engine_session.hpp"
#include "Engine/row_models.hpp"
#include "Engine/sample_editor_json.hpp"
#include "Views/Common/page_interfaces.hpp"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;

namespace plexa::ui {
class KeyZone;
class PianoKeyboard;
class PrintText;
class SectionFrame;
}  // namespace plexa::ui

namespace plexa::engine {
class EngineClient;
}

namespace plexa::views {

class MsUserRowModel;
class MsFactoryRowModel;

class MultisamplesView : public MultisamplesPage {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes kListsTimeout{5};
    static constexpr std::chrono::minutes kMultisamplesTimeout{10};
    static constexpr std::chrono::minutes kMultisampleTimeout{5};

    // Opens (or brings to the front) the Sample Editor of one imported set.
    using EditorOpener = std::function<QCoro::Task<>(QWidget* owner, engine::EngineClient& client, QString packageId,
                                                     QString label)>;
    // The opener used by every page (the start-up sets the Sample Editor's own); the previous
    // one is handed back. None says the build has none.
    static EditorOpener setEditorOpener(EditorOpener opener);

    explicit MultisamplesView(QWidget* parent = nullptr);
    ~MultisamplesView() override;

    // Fills "Show" with the new set and the imported sets and chooses the first imported set;
    // the sets may have changed, so every kept list and key map is dropped first.
    QCoro::Task<> initializeAsync(engine::EngineSession* session) override;

    // Forgets the kept multisample list and key maps of one set.
    void forgetSet(const QString& packageId);

    // The handlers the layout wires, public so that tests can await them.
    QCoro::Task<> onSourceChanged();
    QCoro::Task<> onUserSelected();
    QCoro::Task<> onOpenSampleEditor();
    void onOpenSampleIntake();
    void onPopOutMs();
    void onKeysPointerMoved(QPointF position);
    void onKeysPointerExited();

    std::optional<engine::BrowseSource> shownSource() const { return m_shownSource; }
    const std::optional<engine::MultisampleDetail>& shownMultisample() const { return m_shownMultisample; }
    const std::vector<engine::MsUserRow>& userRows() const;
    const std::vector<engine::MsFactoryRow>& factoryRows() const;
    // How many lists and key maps are kept (tests see what a change drops).
    std::size_t keptLists() const { return m_listCache.size(); }
    std::size_t keptKeyMaps() const { return m_detailCache.size(); }

    // The two lists of a "donor.multisamples" result; ReplyFormatError when it cannot be read.
    static std::pair<std::vector<engine::MsUserRow>, std::vector<engine::MsFactoryRow>> readLists(const engine::Json& result);
    // The pop-out window's lines.
    static QString fit(const QString& text, int width);
    // Why the Sample Editor does not open the set being built: the status line, then the dialog's
    // text. `addingTo`: the user's own set the sounds are added to; empty for a new set.
    static std::pair<QString, QString> noEditorWords(const QString& addingTo);
    // The tip of the list of a set's own multisamples; `addingTo` as above.
    static QString userFrameTip(const QString& addingTo);
    static QString userLine(const engine::MsUserRow& row);
    static QString romLine(const engine::MsFactoryRow& row);
    static QStringList popOutLines(const std::vector<engine::MsUserRow>& user,
                                   const std::vector<engine::MsFactoryRow>& factory);

    static constexpr const char* kChooseKeys = "Choose a Multisample to see the keys each of its samples plays.";
    static constexpr const char* kOwnSetKeys =
        "The key map shows for the sets you imported; your new set is a set only once it is exported.";
    // What the key map says while ★ Your set is shown: adding to the user's own set (`addingTo`),
    // that set is one already, and its key maps show under its own name.
    static QString ownSetKeysText(const QString& addingTo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    // The sampling panel, made of its nameplate, its two lists and its keyboard.
    QWidget* buildPanel();
    QWidget* buildNameplate(QWidget* content);
    QWidget* buildLists(QWidget* content);
    QWidget* buildKeysFrame(QWidget* content);
    void showKeys(const engine::MultisampleDetail* detail, const std::optional<QString>& message);
    void clearZones();
    QString titleLine() const;
    std::optional<engine::BrowseSource> chosenSource() const;
    std::optional<engine::MsUserRow> chosenUserRow() const;
    static QString detailKey(const QString& packageId, const QString& id);

    engine::EngineSession* m_session = nullptr;
    std::vector<engine::BrowseSource> m_sources;
    std::optional<engine::BrowseSource> m_shownSource;
    std::optional<engine::MultisampleDetail> m_shownMultisample;
    int m_pointerKey = -1;
    bool m_filling = false;
    int m_keyMapGeneration = 0;
    int m_sourceGeneration = 0;
    int m_cacheEpoch = 0;
    std::map<QString, engine::MultisampleList> m_listCache;
    // Under the set and the multisample's id: two sets may hold multisamples of the same id.
    std::map<QString, engine::MultisampleDetail> m_detailCache;
    QList<ui::KeyZone*> m_zones;

    QLabel* m_subtitle = nullptr;
    QComboBox* m_sourceCombo = nullptr;
    QPushButton* m_editorButton = nullptr;
    QPushButton* m_intakeButton = nullptr;
    ui::PrintText* m_sourceText = nullptr;
    ui::PrintText* m_countsText = nullptr;
    ui::SectionFrame* m_userFrame = nullptr;
    ui::SectionFrame* m_factoryFrame = nullptr;
    ui::SectionFrame* m_keysFrame = nullptr;
    ui::PrintText* m_userTrailer = nullptr;
    ui::PrintText* m_factoryTrailer = nullptr;
    ui::PrintText* m_keysTrailer = nullptr;
    QListView* m_userList = nullptr;
    QListView* m_factoryList = nullptr;
    MsUserRowModel* m_userModel = nullptr;
    MsFactoryRowModel* m_factoryModel = nullptr;
    ui::PrintText* m_userEmpty = nullptr;
    ui::PrintText* m_factoryEmpty = nullptr;
    ui::PianoKeyboard* m_keys = nullptr;
    ui::PrintText* m_keyInfo = nullptr;
};

}  // namespace plexa::views
