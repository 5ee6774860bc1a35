#pragma once
// set_list_render_source: the engine-backed data source of the keyboard-screen preview.
//
// Asks the engine for one Set List (of the set being built, editable, or of an imported set,
// read-only), turns the reply into the preview's records, keeps the Set List numbers the user
// can step through and tells the preview when its data changed. Edits from the preview are
// turned into engine requests: knob-like settings are queued and sent together 350 ms after the
// last one, slots with identical settings in one request; texts and colours are sent at once.
// Every batch ends with a reload, so the preview shows what the engine holds.
#include "Duderu.TouchView/set_list_records.hpp"
#include "Engine/async_gate.hpp"
#include "Engine/engine_client.hpp"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace plexa::engine {

class SetListRenderSource : public QObject, public touchview::IKeyboardPreviewSource, public touchview::ISetListEdits {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kOpenTimeout = std::chrono::minutes(5);
    static constexpr std::chrono::milliseconds kEditDelay = std::chrono::milliseconds(350);

    static QCoro::Task<std::unique_ptr<SetListRenderSource>> openTargetAsync(EngineClient& client, int number, int selectedSlot);
    static QCoro::Task<std::unique_ptr<SetListRenderSource>> openDonorAsync(EngineClient& client, QString packageId, int number,
                                                                           int selectedSlot);

    // Readers of the engine's Set List reply (throw ReplyFormatError on a member of the wrong type).
    static touchview::TouchViewSetList readSetList(const Json& reply);
    static std::vector<int> readNumbers(const Json& reply);

    // The user's own set the sounds are added to, which another set's list is added to before it
    // can be changed; empty while a new set is built.
    void setAddingTo(const QString& ownSet);

    // The open preview's status line, or none.
    touchview::PreviewStatus* view = nullptr;

    // IKeyboardPreviewSource
    QMetaObject::Connection onChanged(QObject* context, std::function<void()> handler) override;
    bool isNautilus() const override { return m_isNautilus; }
    bool canEdit() const override { return !m_packageId.has_value(); }
    bool isLive() const override { return false; }
    bool isSending() const override { return false; }
    int selectedSlot() const override { return m_selectedSlot; }
    bool canStepSetList() const override { return m_numbers.size() > 1; }
    QString idleStatus() const override;
    QString readOnlyReason() const override;
    QString commentChangedStatus() const override;
    // What the engine last said, with the settings not yet stored there laid over it, so a value
    // being stepped never jumps back when an earlier batch's reload arrives.
    const touchview::TouchViewSetList& snapshot() const override;
    void chooseSlot(int slot) override { m_selectedSlot = slot; }
    void loadSetList(int number) override;
    void stepSetList(int step) override;

    // ISetListEdits
    QCoro::Task<QString> writeAsync(int number, QString name) override;
    void refuse(const QString& message) override;
    void setSlotStyle(int style) override;
    void setCommentFont(int firstSlot, int lastSlot, int font) override;
    void setVolume(int slot, int value) override;
    void setHoldTime(int slot, int value) override;
    void setTranspose(int slot, int value) override;
    void setKeyboardTrack(int slot, int value) override;
    void setDynamics(int slot, bool on, int value) override;
    void setEq(int band, int value) override;
    void setEqTrim(int value) override;
    void setEqBypass(bool on) override;
    void setControlFromSlot(bool on) override;
    void setComment(int slot, const QString& text) override;
    void setSlotName(int slot, const QString& name) override;
    void setColor(int firstSlot, int lastSlot, int color) override;
    void setListName(const QString& name) override;
    void setSound(int slot, touchview::SlotKind kind, int bank, int number) override;
    void setSlots(int first, const std::vector<touchview::TouchViewSlot>& newSlots) override;
    // The host does not change sounds or move slots: both are declined with a sentence.
    void setSound();
    void setSlots();

    // Asks the engine again for the shown Set List and raises `changed`.
    QCoro::Task<> reloadAsync();
    int currentNumber() const { return m_currentNumber; }
    const std::vector<int>& numbers() const { return m_numbers; }
    const std::vector<int>& workingEq() const { return m_workingEq; }
    // Sends the queued settings now instead of after the pause; finishes when the batch is done.
    QCoro::Task<> flushChangesAsync();
    // Completes once every batch started so far has ended (tests and closing use it).
    QCoro::Task<> settledAsync();

Q_SIGNALS:
    void changed();

private:
    SetListRenderSource(EngineClient& client, std::optional<QString> packageId, const Json& reply, int selectedSlot);
    void takeReply(const Json& reply);
    // One batch of settings: slot settings by slot, and the list's own.
    struct SettingsBatch {
        int id = 0;
        std::vector<std::pair<int, Json>> slotSettings;
        Json listSettings = Json::object();
    };
    static void laySettings(touchview::TouchViewSetList& list, const SettingsBatch& batch);
    touchview::TouchViewSetList withQueued(const touchview::TouchViewSetList& stored) const;
    void say(const QString& text);
    void slotChange(int firstSlot, int lastSlot, const char* setting, Json value);
    void listChange(const char* setting, Json value);
    void later();
    QCoro::Task<> sendAsync(std::function<QCoro::Task<>()> work);
    void send(std::function<QCoro::Task<>()> work);
    QString numberText(int number) const;

    EngineClient& m_client;
    std::optional<QString> m_packageId;
    QString m_addingTo;
    touchview::TouchViewSetList m_snapshot;
    std::vector<int> m_numbers;
    int m_currentNumber = 0;
    int m_selectedSlot = 0;
    bool m_placesPending = false;
    bool m_isNautilus = false;
    std::vector<int> m_workingEq = std::vector<int>(9, 0);
    AsyncGate m_gate;
    std::vector<std::pair<int, Json>> m_pendingSlots;  // slot -> settings object, in first-change order
    Json m_pendingList = Json::object();
    QTimer* m_editTimer = nullptr;  // the pause after the last change before it is sent
    // Batches taken from the queue whose requests have not finished yet.
    std::vector<SettingsBatch> m_inFlight;
    int m_nextBatch = 0;
    mutable touchview::TouchViewSetList m_shown;
};

}  // namespace plexa::engine
