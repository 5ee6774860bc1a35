/*
 * Checks the graph that DependencyGraphBuilder derives from a Project, using a real set folder
 * built in a temporary directory. The first test feeds in chosen and unchosen patches, a missing
 * donor, a missing file and repeated paths, then reads the result back through find and targets.
 * Nodes are looked up by kind and id first, because targets takes the node that find returns. The
 * second test covers a project with nothing in it.
 */
#include "core/sets/dependency_graph.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The strings and the vector are taken by value and moved in. The name is built from patch.id, not
// from id, which has already been moved from by then.
PatchSelection chosen(std::string id, std::string donor_id, std::vector<std::string> files, bool selected = true) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    patch.donor_record_id = std::move(donor_id);
    patch.name = patch.id + " sound";
    patch.selected = selected;
    patch.required_file_paths = std::move(files);
    return patch;
}

TEST(DependencyGraph, LinksChosenSoundsToTheirSetsAndFiles) {
    testkit::TempDir temp;
    testkit::PcgFixture pcg(testkit::PcgModel::Duderu);
    pcg.program_bank(testkit::PcgIdentity::user(0)).count(1).names({"Keys"});
    const Bytes bytes = pcg.bytes();
    testkit::SetFolderFixture fixture;
    fixture.name = "LIVE";
    fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
    fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}}});
    const testkit::SetFolder set = testkit::build_set_folder(temp.path(), fixture);

    Project project;
    project.donor_records.push_back(testkit::donor_record_for(set.root, "donor_live"));
    project.donor_records.back().name = "LIVE";
    const std::string ksf = set.ksf_files.at(0).string();
    const std::string kmp = set.kmp_files.at(0).string();
    // This path lies inside the set's folder but no such file is written, so the donor record
    // cannot list it.
    const std::string gone = (set.root / "GONE.KSF").string();
    // ksf is listed twice on purpose: the graph must give one Needs target per file, in order of
    // first mention.
    project.patches.push_back(chosen("p1", "donor_live", {ksf, gone, ksf}));
    project.patches.push_back(chosen("p2", "donor_removed", {}));
    project.patches.push_back(chosen("p3", "donor_live", {kmp}, false));
    // d1 adds a file that p1's own list lacks, while d2 repeats one it has. So p1 needs ksf and
    // gone from its list, then kmp from d1, and nothing twice.
    project.dependencies.push_back({"d1", "p1", "donor_live", "kmp", kmp, "high", "named", std::nullopt, true});
    project.dependencies.push_back({"d2", "p1", "donor_live", "ksf", ksf, "high", "named", std::nullopt, true});
    const Project before = project;

    const DependencyGraph graph = DependencyGraphBuilder(project).rebuild();
    EXPECT_EQ(project, before);

    const auto set_node = graph.find(GraphNodeKind::Donor, "donor_live");
    ASSERT_TRUE(set_node);
    EXPECT_EQ(graph.targets(*set_node, GraphEdgeKind::Holds).size(), 4u);  // .PCG, .KSC, .KMP, .KSF

    struct Case {
        const char* patch;
        std::vector<std::string> comes_from;
        std::vector<std::string> needs;
    };
    const Case cases[] = {
        {"p1", {"donor_live"}, {ksf, gone, kmp}},
        {"p2", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        const auto node = graph.find(GraphNodeKind::Patch, c.patch);
        ASSERT_TRUE(node);
        EXPECT_EQ(graph.targets(*node, GraphEdgeKind::ComesFrom), c.comes_from);
        EXPECT_EQ(graph.targets(*node, GraphEdgeKind::Needs), c.needs);
    }
    EXPECT_FALSE(graph.find(GraphNodeKind::Patch, "p3")) << "a sound not chosen is left out";
    // p2 names a donor with no record in the project, so it keeps its node but gets no ComesFrom
    // edge.
    EXPECT_EQ(graph.orphan_patches, std::vector<std::string>{"p2"});
    EXPECT_EQ(graph.unheld_files, std::vector<std::string>{gone});
    EXPECT_TRUE(graph.nodes[*graph.find(GraphNodeKind::File, ksf)].held);
    EXPECT_FALSE(graph.nodes[*graph.find(GraphNodeKind::File, gone)].held);
    // The node is found by its full path, while its label is just the file name.
    EXPECT_EQ(graph.nodes[*graph.find(GraphNodeKind::File, gone)].label, "GONE.KSF");
}

TEST(DependencyGraph, AnEmptyProjectGivesAnEmptyGraph) {
    const Project project;
    const DependencyGraph graph = DependencyGraphBuilder(project).rebuild();
    EXPECT_TRUE(graph.nodes.empty());
    EXPECT_TRUE(graph.edges.empty());
}

}  // namespace
}  // namespace quorvex
