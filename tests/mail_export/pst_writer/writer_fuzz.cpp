// The writer on 100 mutated inputs: 50 manifests (bytes flipped, cut,
// doubled; values of another type) and 50 seeds (raw bytes flipped, and
// block data or B-tree pages changed with their checksums made right, so
// that the damage reaches the tables and properties). Every run ends within
// its time limit with one of the writer's exit codes; a failed run leaves no
// output, a successful one a file the writer's reader opens.

#include "ndb_codec.h"
#include "ndb_reader.h"
#include "pst_test_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

namespace pstwriter {
namespace {

namespace fs = std::filesystem;

constexpr int kManifestRuns = 50;
constexpr int kSeedRuns = 50;

Bytes Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string MutateText(std::string text, std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % std::max<std::size_t>(n, 1)); };
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size());
        switch (rng() % 6) {
            case 0: text[at] = static_cast<char>(rng()); break;
            case 1: text.erase(at, 1 + pick(20)); break;
            case 2: text.insert(at, text.substr(pick(text.size()), 1 + pick(40))); break;
            case 3: text.resize(at); break;
            case 4: {
                // A string value becomes a number, an object or null.
                const std::size_t q = text.find("\":\"", at);
                if (q == std::string::npos) break;
                const std::size_t end = text.find('"', q + 3);
                if (end == std::string::npos) break;
                static const char* kValues[] = {"7", "{}", "null", "[[]]", "-0.5e9", "true"};
                text.replace(q + 2, end - q - 1, kValues[rng() % 6]);
                break;
            }
            default: text.insert(at, std::string(1 + pick(300), "[{\""[rng() % 3])); break;
        }
    }
    return text;
}

// Changes one stored byte of a random block or page and makes its
// checksum right again (or not, every third time).
void MutateSeed(const fs::path& file, std::mt19937& rng) {
    Bytes f = Read(file);
    const NdbReader reader(file);
    const int kind = static_cast<int>(rng() % 3);
    if (kind == 0 || reader.blocks().empty()) {
        for (int i = 0; i < 1 + static_cast<int>(rng() % 8); ++i) f[rng() % f.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    } else if (kind == 1) {
        // Mostly the blocks the writer reads (store, folders, folder tables,
        // templates), else any block.
        std::vector<std::uint64_t> read;
        for (const auto& [nid, node] : reader.nodes()) {
            const std::uint8_t type = NidTypeOf(nid);
            if (nid == kNidMessageStore || type == kNidTypeNormalFolder || type == kNidTypeHierarchyTable ||
                type == kNidTypeContentsTable || type == kNidTypeRecipientTable || type == kNidTypeAttachmentTable) {
                reader.CollectBlocks(node.bidData, read);
            }
        }
        std::uint64_t bid = 0;
        if (!read.empty() && rng() % 4 != 0) {
            bid = read[rng() % read.size()];
        } else {
            auto it = reader.blocks().begin();
            std::advance(it, static_cast<long>(rng() % reader.blocks().size()));
            bid = it->first;
        }
        const BlockEntry& b = reader.blocks().at(bid);
        Bytes data = reader.ReadBlock(b.bid);
        if (data.empty()) return;
        for (int i = 0; i < 1 + static_cast<int>(rng() % 3); ++i) {
            data[rng() % data.size()] = static_cast<std::uint8_t>(rng() % 2 ? rng() : 0xFF * (rng() % 2));
        }
        if (!IsInternalBid(b.bid)) EncodeBlockData(reader.counters().crypt, b.bid, data.data(), data.size());
        std::copy(data.begin(), data.end(), f.begin() + static_cast<std::ptrdiff_t>(b.ib));
        const std::size_t total = (b.cb + kBlockTrailerSize + 63) / 64 * 64;
        Set32(&f[b.ib + total - kBlockTrailerSize + 4], ComputeCrc(data.data(), data.size()));
    } else {
        // A B-tree page: the node tree's root.
        const std::uint64_t ib = Get64(&f[224]);
        f[ib + rng() % kBTreeEntryBytes] = static_cast<std::uint8_t>(rng());
        Set32(&f[ib + 500], ComputeCrc(&f[ib], kPageDataSize));
    }
    Write(file, f);
}

std::map<int, int> g_exits;

void CheckRun(const pst_test::WriterRun& run, const fs::path& out, const std::string& what) {
    ++g_exits[run.exitCode];
    ASSERT_FALSE(run.timedOut) << what;
    const bool known = run.exitCode == 0 || run.exitCode == 3 || run.exitCode == 4 || run.exitCode == 5;
    EXPECT_TRUE(known) << what << ": exit " << run.exitCode << ": " << run.output;
    if (run.exitCode != 0) {
        EXPECT_FALSE(fs::exists(out)) << what;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << what << ": " << run.output;
    } else {
        EXPECT_NO_THROW(NdbReader{out}) << what;
    }
}

TEST(WriterFuzz, MutatedManifestsAndSeedsNeverCrashOrHang) {
    vt_test::TempDir dir;
    const fs::path seed = dir / "seed.pst";
    ASSERT_EQ(pst_test::RunWriter({"--make-seed", seed.string()}).exitCode, 0);
    vt_test::WriteFile(dir / "a.bin", std::string(5000, 'a'));
    const std::string attachment = "{\"path\":\"" + (dir / "a.bin").string() + "\",\"name\":\"a.bin\",\"cid\":\"c\"}";
    const std::string manifest = "{\"compatibilityMode\":\"Outlook2010RTM\",\"root\":{\"messages\":[" +
                                 pst_test::ManifestMessage("one", true, attachment) + "],\"folders\":[{\"name\":\"In\",\"messages\":[" +
                                 pst_test::ManifestMessage("two", false) + "," + pst_test::ManifestMessage("three") +
                                 "],\"folders\":[{\"name\":\"Deep\",\"messages\":[],\"folders\":[]}]}]}}";
    vt_test::WriteFile(dir / "good.json", manifest);
    const fs::path content = dir / "content.pst";  // a seed with folders and messages
    pst_test::Merge(manifest, seed, content);

    std::mt19937 rng(20240531);
    for (int i = 0; i < kManifestRuns; ++i) {
        const fs::path m = dir / "fuzz.json";
        vt_test::WriteFile(m, MutateText(manifest, rng));
        const fs::path out = dir / ("m" + std::to_string(i) + ".pst");
        CheckRun(pst_test::RunWriter({"--manifest", m.string(), "--seed", content.string(), "--out", out.string()}, 20000), out,
                 "manifest " + std::to_string(i));
    }
    for (int i = 0; i < kSeedRuns; ++i) {
        const fs::path damaged = dir / "fuzz.pst";
        fs::copy_file(content, damaged, fs::copy_options::overwrite_existing);
        MutateSeed(damaged, rng);
        const fs::path out = dir / ("s" + std::to_string(i) + ".pst");
        CheckRun(pst_test::RunWriter({"--manifest", (dir / "good.json").string(), "--seed", damaged.string(), "--out", out.string()}, 20000),
                 out, "seed " + std::to_string(i));
    }
    // The mutations reach both the accepting and the refusing paths.
    for (const auto& [code, count] : g_exits) std::printf("exit %d: %d runs\n", code, count);
    EXPECT_GT(g_exits[0], 0);
    EXPECT_GT(g_exits[3], 0);
    EXPECT_GT(g_exits[4], 0);
}

}  // namespace
}  // namespace pstwriter
