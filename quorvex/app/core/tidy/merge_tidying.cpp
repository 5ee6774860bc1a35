#include "core/tidy/merge_tidying.hpp"

#include <algorithm>
#include <map>

#include "utils/faults.hpp"

namespace quorvex::merge_tidying {

namespace {

using ref_index::Coord;

// A member of a change's stored resolution: a list, or empty when missing or null.
const Json& resolved_list(const Json& change, const char* member) {
    static const Json none = Json::array();
    if (!change.is_object()) throw TypeError("a recorded change must be an object");
    auto resolved = change.find("resolved");
    if (resolved == change.end() || resolved->is_null()) return none;
    if (!resolved->is_object()) throw TypeError("a change's resolution must be an object");
    auto list = resolved->find(member);
    if (list == resolved->end() || list->is_null()) return none;
    if (!list->is_array()) throw TypeError(std::string("a change's ") + member + " must be a list");
    return *list;
}

// Where one later change sends a marked slot: its new place, or none when the mark ends there.
struct LaterChange {
    std::map<Coord, Coord> moves;
    std::set<Coord> filled;
    std::set<Coord> emptied;

    explicit LaterChange(const Json& change) {
        for (const Json& move : resolved_list(change, "moves")) {
            if (!move.is_array() || move.size() != 2) throw ValueError("a move must hold a source and a destination");
            Coord from = Coord::from_list(move[0]);
            Coord to = Coord::from_list(move[1]);
            moves.emplace(from, to);
            filled.insert(to);
        }
        for (const Json& slot : resolved_list(change, "initialise")) emptied.insert(Coord::from_list(slot));
    }

    std::optional<Coord> follow(const Coord& slot) const {
        // The object moved away keeps its mark, even when another lands where it was.
        if (auto moved = moves.find(slot); moved != moves.end()) return moved->second;
        if (emptied.contains(slot) || filled.contains(slot)) return std::nullopt;
        return slot;
    }
};

}  // namespace

std::vector<Coord> replaceable_slots(const Json* recipe) {
    std::vector<Coord> out;
    if (!recipe || !recipe->is_object()) return out;
    auto ops = recipe->find("ops");
    if (ops == recipe->end() || !ops->is_array() || ops->empty()) return out;
    std::vector<std::optional<LaterChange>> later(ops->size());  // read once, when first needed
    for (std::size_t i = 0; i < ops->size(); ++i) {
        for (const Json& mark : resolved_list((*ops)[i], "marks")) {
            std::optional<Coord> slot;
            try {
                slot = Coord::from_list(mark);
            } catch (const std::exception& fault) {
                if (!dynamic_cast<const ValueError*>(&fault) && !dynamic_cast<const TypeError*>(&fault)) throw;
                continue;  // an unreadable mark marks nothing
            }
            for (std::size_t j = i + 1; slot && j < ops->size(); ++j) {
                if (!later[j]) later[j].emplace((*ops)[j]);
                slot = later[j]->follow(*slot);
            }
            if (slot && std::find(out.begin(), out.end(), *slot) == out.end()) out.push_back(*slot);
        }
    }
    return out;
}

std::set<Coord> marked_in(const Json* recipe) {
    std::vector<Coord> slots = replaceable_slots(recipe);
    return {slots.begin(), slots.end()};
}

}  // namespace quorvex::merge_tidying
