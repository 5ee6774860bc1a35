/*
 * Links multisample zones to the sample files they play, working on id text alone.
 * build_ksf_lookup makes two indexes, one by folder and name and one by name across the set.
 * zone_map uses the first to record direct uses, and resolve_aliases follows stubs through both.
 * propagate_alias_uses needs the results of those two steps, as it copies the stubs' uses to the
 * samples they lead to.
 */
#include "core/samplefiles/sample_keys.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_uses {

std::string sample_id(std::string_view relative_path) {
    std::string out(relative_path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string folder_key(std::string_view file_id) {
    // Only "/" is sought, so a path with backslashes has to go through sample_id first.
    std::size_t slash = file_id.rfind('/');
    if (slash == std::string_view::npos) return {};
    return lower_unicode(file_id.substr(0, slash));
}

std::string kmp_folder_key(std::string_view kmp_id) {
    // "Piano/Grand.KMP" gives "piano/grand", the same text folder_key gives for
    // "Piano/Grand/C4.KSF"; zone_map relies on that match.
    std::size_t dot = kmp_id.rfind('.');
    return lower_unicode(dot == std::string_view::npos ? kmp_id : kmp_id.substr(0, dot));
}

std::string file_name(std::string_view file_id) {
    std::size_t slash = file_id.rfind('/');
    return std::string(slash == std::string_view::npos ? file_id : file_id.substr(slash + 1));
}

std::pair<KsfLookup, KsfByName> build_ksf_lookup(const std::vector<std::string>& ids) {
    KsfLookup lookup;
    KsfByName by_name;
    for (const std::string& id : ids) {
        std::string name = lower_unicode(file_name(id));
        lookup[{folder_key(id), name}] = id;
        // Ids that differ only in case are both kept here, though the lookup above keeps one, so
        // such a name can count as ambiguous in follow_alias.
        by_name[name].push_back(id);
    }
    for (auto& [name, list] : by_name) std::sort(list.begin(), list.end());
    return {std::move(lookup), std::move(by_name)};
}

ZoneUse ZoneUse::through(std::string stub) const {
    ZoneUse out = *this;
    out.via_alias = std::move(stub);
    return out;
}

ZoneMap zone_map(const std::vector<KmpEntry>& kmps, const KsfLookup& ksf_lookup) {
    ZoneMap out;
    for (const auto& [kmp_id, info] : kmps) {
        std::string folder = kmp_folder_key(kmp_id);
        for (const KmpZone& zone : info.zones) {
            if (!zone.ksf) continue;
            auto hit = ksf_lookup.find({folder, lower_unicode(*zone.ksf)});
            if (hit == ksf_lookup.end()) {
                out.missing.push_back({kmp_id, *zone.ksf});
                continue;
            }
            // Must run before the next statement, whose operator[] creates the key; afterwards the
            // test would fail and the id would be missing from the order.
            if (!out.uses.contains(hit->second)) out.order.push_back(hit->second);
            out.uses[hit->second].push_back(ZoneUse{kmp_id, info.index, info.name, zone.zone, zone.low, zone.high,
                                                    zone.root, zone.tune, zone.level, std::nullopt});
        }
    }
    std::set<std::string> orphans;
    // Only direct uses are known at this point, so a sample that zones reach solely through an
    // alias stub is listed as an orphan.
    for (const auto& [key, id] : ksf_lookup)
        if (!out.uses.contains(id)) orphans.insert(id);
    out.orphans.assign(orphans.begin(), orphans.end());
    return out;
}

Alias follow_alias(const std::string& stub, const StubTargets& stub_targets, const KsfLookup& ksf_lookup,
                   const KsfByName& by_name) {
    const std::optional<std::string>* own = stub_targets.find(stub);
    if (own == nullptr) throw KeyError("not an alias stub: " + quoted_clipped(stub));
    Alias out;
    out.target_file = *own;
    // The result is a copy of what was gathered so far, so a failed alias still shows its
    // target_file and the files already reached.
    auto fail = [&](std::string problem, bool ambiguous = false) {
        out.problem = std::move(problem);
        out.ambiguous = ambiguous;
        return out;
    };
    // The starting stub is included, so a stub that names itself ends as a loop on its first hop.
    std::set<std::string> seen{stub};
    std::string current = stub;
    for (int hop = 0; hop < MAX_ALIAS_DEPTH; ++hop) {
        // The look-up cannot give null: current is either the stub checked above or a hit that
        // stub_targets contains.
        const std::optional<std::string>& name = *stub_targets.find(current);
        if (!name || name->empty()) return fail("alias names no target file");
        std::string lowered = lower_unicode(*name);
        std::string hit;
        // A file in the current stub's folder wins even when other folders hold the same name.
        // After a hop the folder is that of the file just reached, not of the first stub.
        if (auto local = ksf_lookup.find({folder_key(current), lowered}); local != ksf_lookup.end()) {
            hit = local->second;
        } else {
            auto listed = by_name.find(lowered);
            std::size_t count = listed == by_name.end() ? 0 : listed->second.size();
            if (count > 1) return fail(std::string(AMBIGUOUS), true);
            if (count == 0) return fail("alias target " + *name + " is not in this set");
            hit = listed->second.front();
        }
        // Added before the loop test, so the chain shows where it closed: A to B to A leaves B, A.
        out.chain.push_back(hit);
        if (!seen.insert(hit).second) return fail("alias chain loops back on itself");
        if (stub_targets.contains(hit)) {
            current = hit;
            continue;
        }
        out.target = hit;
        return out;
    }
    // With a depth of 4, the fourth file reached may be the target; if it is itself a stub, the
    // loop ends and the chain fails here.
    return fail("alias chain is longer than " + std::to_string(MAX_ALIAS_DEPTH) + " steps");
}

Aliases resolve_aliases(const StubTargets& stub_targets, const KsfLookup& ksf_lookup, const KsfByName& by_name) {
    Aliases out;
    for (const auto& [stub, target] : stub_targets) out[stub] = follow_alias(stub, stub_targets, ksf_lookup, by_name);
    return out;
}

std::map<std::string, std::vector<std::string>> propagate_alias_uses(ZoneUses& uses, const Aliases& aliases) {
    // Taken before anything is added, so a use is never carried twice along a chain.
    std::map<std::string, std::vector<ZoneUse>> own;
    for (const auto& [stub, alias] : aliases) {
        const std::vector<ZoneUse>* listed = uses.find(stub);
        own[stub] = listed == nullptr ? std::vector<ZoneUse>{} : *listed;
    }
    std::map<std::string, std::vector<std::string>> reached;
    for (const auto& [stub, alias] : aliases) {
        if (!alias.target) continue;
        reached[*alias.target].push_back(stub);
        std::string via = file_name(stub);
        // A target that no zone names directly is added with an empty list, so after this a key in
        // the uses does not prove that a zone plays it.
        std::vector<ZoneUse>& target_uses = uses[*alias.target];
        for (const ZoneUse& use : own[stub]) target_uses.push_back(use.through(via));
    }
    for (auto& [target, stubs] : reached) std::sort(stubs.begin(), stubs.end());
    return reached;
}

}  // namespace quorvex::sample_uses
