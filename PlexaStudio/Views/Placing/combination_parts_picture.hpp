#pragma once
// combination_parts_picture: the picture switch's pages of the Combination parts dialog over a
// real engine: two small DUDERU sets are written to a temporary folder and imported, the first
// one's Combination is placed in Set List 000, slot 000, and the dialog is opened on it; the
// parts page shows a part already replaced, the picker page the picker open on Timbre 1 with a
// Program of the other set previewed. The tests build their engine's project with the same set-up.
#include "Engine/engine_session.hpp"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace plexa::views::combination_parts_picture {

using Ready = std::function<void(QWidget*)>;

inline constexpr const char* kCombination = "Split Stage";
inline constexpr const char* kOwnSet = "LIVE 2024";
inline constexpr const char* kOtherSet = "Studio Pads";

// Writes the two sets as folders under `parent`: "LIVE 2024" with the Programs "Rom Pad",
// "Rom Keys" and "Warm Strings" and the Combination "Split Stage" (Timbres 1 to 3 play them,
// Timbre 4 is set to EXT), and "Studio Pads" with "Glass Pad", "Night Choir", "Velvet EP" and
// "Solo Cello". Every Program plays factory samples. Returns the folders in that order.
QStringList writeSets(const QString& parent);
// Imports the folders, builds for a DUDERU and places the Combination in Set List 000, slot 000;
// yields the sets' package ids in the folders' order.
QCoro::Task<QStringList> placeCombinationAsync(engine::EngineSession& session, QStringList setFolders);

// The dialog with its parts, Timbre 2 playing "Night Choir" of the other set.
QWidget* combinationParts(const Ready& ready);
// The dialog with the picker open on Timbre 1 and a Program of the other set previewed.
QWidget* combinationPartsPicker(const Ready& ready);

}  // namespace plexa::views::combination_parts_picture
