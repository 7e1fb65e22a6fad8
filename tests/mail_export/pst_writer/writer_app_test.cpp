// The pst_writer program: the empty store it makes, a manifest merged on top
// of a seed (and a second one on top of that), read back with the writer's
// own reader; bad manifests, damaged seeds and outputs that cannot be
// written, each with its exit code and one line, and never a partial file.

#include "ltp.h"
#include "messaging.h"
#include "ndb_codec.h"
#include "ndb_reader.h"
#include "pst_test_helpers.h"
#include "test_support.h"

#include "platform/strings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>

namespace pstwriter {
namespace {

namespace fs = std::filesystem;
using pst_test::ManifestMessage;
using pst_test::RunWriter;

std::string Text(const Bytes& utf16) { return platform::WideToUtf8(platform::Utf16LeToWide(utf16.data(), utf16.size())); }

// A cell that is absent or not four bytes long gives 0xFFFFFFFF instead of failing here. As a
// count this will not match the expected size; as message flags it has the read bit set, so such a
// row is not counted as unread.
std::uint32_t U32Cell(const TableRow& row, std::uint32_t tag) {
    auto it = row.cells.find(tag);
    return it == row.cells.end() || it->second.size() != 4 ? 0xFFFFFFFF : Get32(it->second.data());
}

// Compares just the id half of the tag, so a property is found whatever its type. The result
// points into `props`, which must outlive it, and is null when no property has the id.
const Property* Find(const std::vector<Property>& props, std::uint16_t id) {
    for (const Property& p : props) {
        if (TagId(p.tag) == id) return &p;
    }
    return nullptr;
}

// A folder as the writer's reader sees it, with what its tables and
// properties say, checked for agreement on the way.
struct FolderView {
    std::string name;
    std::vector<std::string> subjects;
    // Keyed by display name; of two subfolders with the same name the map keeps the first one
    // read.
    std::map<std::string, FolderView> children;
};

// Reads the folder's own properties, then its contents table with each message listed there, then
// its hierarchy table, calling itself for the subfolders. Disagreements are reported with EXPECT,
// so the walk goes on and the caller still gets the view.
FolderView ReadFolder(const NdbReader& f, std::uint32_t nid) {
    FolderView v;
    const NodeEntry& node = f.Node(nid);
    const std::vector<Property> props = ReadPropertyContext(f, node.bidData, node.bidSub);
    v.name = Text(Find(props, prop::kDisplayName)->value);
    // A folder and its tables share the index part of the node id and differ in the type, its low
    // five bits: folder 0x122 goes with 0x12D for the subfolders and 0x12E for the messages.
    const NodeEntry& contents = f.Node(WithNidType(nid, kNidTypeContentsTable));
    const TableContents table = ReadTableContext(f, contents.bidData, contents.bidSub);
    std::uint32_t unread = 0;
    for (const TableRow& row : table.rows) {
        const NodeEntry& message = f.Node(row.rowId);
        EXPECT_EQ(message.nidParent, nid);
        EXPECT_EQ(NidTypeOf(row.rowId), kNidTypeNormalMessage);
        const std::vector<Property> m = ReadPropertyContext(f, message.bidData, message.bidSub);
        v.subjects.push_back(Text(Find(m, prop::kSubject)->value));
        EXPECT_EQ(Text(row.cells.at(MakeTag(prop::kSubject, kPtString))), v.subjects.back());
        if ((U32Cell(row, MakeTag(prop::kMessageFlags, kPtInt32)) & kFlagRead) == 0) ++unread;
        EXPECT_EQ(f.ReadSubnodes(message.bidSub).count(kNidRecipientTable), 1u);
    }
    // Both counts are stored as properties of the folder, apart from the table they describe, so a
    // merge that adds rows has to update them too.
    EXPECT_EQ(Get32(Find(props, prop::kContentCount)->value.data()), table.rows.size()) << v.name;
    EXPECT_EQ(Get32(Find(props, prop::kContentUnreadCount)->value.data()), unread) << v.name;
    const NodeEntry& hierarchy = f.Node(WithNidType(nid, kNidTypeHierarchyTable));
    for (const TableRow& row : ReadTableContext(f, hierarchy.bidData, hierarchy.bidSub).rows) {
        // A hierarchy table can also list search folders, which have another node type; they are
        // passed over.
        if (NidTypeOf(row.rowId) != kNidTypeNormalFolder) continue;
        EXPECT_EQ(f.Node(row.rowId).nidParent, nid);
        FolderView child = ReadFolder(f, row.rowId);
        // The parent's row repeats the child's name and counts.
        EXPECT_EQ(Text(row.cells.at(MakeTag(prop::kDisplayName, kPtString))), child.name);
        EXPECT_EQ(U32Cell(row, MakeTag(prop::kContentCount, kPtInt32)), child.subjects.size());
        // The map entry builds its key before its value, so the name is copied before `child` is
        // moved away.
        v.children.emplace(child.name, std::move(child));
    }
    EXPECT_EQ(Find(props, prop::kSubfolders)->value, Bytes{static_cast<std::uint8_t>(v.children.empty() ? 0 : 1)}) << v.name;
    return v;
}

// The encoding is part of the file name, so seeds of different encodings can share a directory. A
// failed run is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string Seed(const vt_test::TempDir& dir, const char* crypt = "permute") {
    const fs::path seed = dir / (std::string("seed-") + crypt + ".pst");
    const pst_test::WriterRun run = RunWriter({"--make-seed", seed.string(), "--crypt", crypt});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return seed.string();
}

TEST(WriterApp, MakeSeedWritesTheMinimalStore) {
    vt_test::TempDir dir;
    for (const char* crypt : {"none", "permute", "cyclic"}) {
        SCOPED_TRACE(crypt);
        const NdbReader f(Seed(dir, crypt));
        // The header holds the encoding as a number: 0 for none, 1 for permute, 2 for cyclic.
        EXPECT_EQ(static_cast<int>(f.counters().crypt), std::string(crypt) == "none" ? 0 : (std::string(crypt) == "permute" ? 1 : 2));
        // Node ids that a new store must contain. Some come in folder groups: 0x8022, 0x802D,
        // 0x802E and 0x802F share the index 0x401 and are one folder with its three tables.
        for (std::uint32_t nid : {0x21u, 0x61u, 0x122u, 0x12Du, 0x12Eu, 0x12Fu, 0x1E1u, 0x201u, 0x60Du, 0x60Eu, 0x60Fu,
                                  0x610u, 0x692u, 0x671u, 0x2223u, 0x8022u, 0x802Du, 0x802Eu, 0x802Fu, 0x8042u, 0x804Du,
                                  0x804Eu, 0x804Fu, 0x8062u, 0x806Du, 0x806Eu, 0x806Fu}) {
            EXPECT_TRUE(f.HasNode(nid)) << std::hex << nid;
        }
        EXPECT_EQ(f.Node(kNidRootFolder).nidParent, kNidRootFolder);
        EXPECT_EQ(f.Node(kNidDeletedItems).nidParent, kNidIpmSubtree);
        // The store's entry ids name its folders, with its record key.
        const NodeEntry& store = f.Node(kNidMessageStore);
        const std::vector<Property> props = ReadPropertyContext(f, store.bidData, store.bidSub);
        const Bytes& key = Find(props, prop::kRecordKey)->value;
        // ASSERT, because the entry ids expected below are built from this key.
        ASSERT_EQ(key.size(), 16u);
        EXPECT_EQ(Find(props, prop::kIpmSubtreeEntryId)->value, EntryId(key, kNidIpmSubtree));
        EXPECT_EQ(Find(props, prop::kIpmWastebasketEntryId)->value, EntryId(key, kNidDeletedItems));
        EXPECT_EQ(Find(props, prop::kFinderEntryId)->value, EntryId(key, kNidSearchRoot));
        const NodeEntry& rootTable = f.Node(0x12D);
        std::vector<std::uint32_t> rows;
        for (const TableRow& r : ReadTableContext(f, rootTable.bidData, rootTable.bidSub).rows) rows.push_back(r.rowId);
        EXPECT_EQ(rows, (std::vector<std::uint32_t>{kNidIpmSubtree, kNidSearchRoot, kNidSpamSearchFolder}));
        const FolderView top = ReadFolder(f, kNidIpmSubtree);
        EXPECT_EQ(top.name, "Top of Personal Folders");
        // Ends the test when there is no child, since begin() of an empty map must not be
        // dereferenced.
        ASSERT_EQ(top.children.size(), 1u);
        EXPECT_EQ(top.children.begin()->first, "Deleted Items");
    }
}

// Each chunk is merged on top of the last result: the seed gives `one`, and `one` serves as the
// seed of `two`. Folders are matched by name at each level, so a folder already present gains
// messages instead of a twin.
TEST(WriterApp, ChunksMergeIntoTheSeedByFolderName) {
    vt_test::TempDir dir;
    const std::string seed = Seed(dir);
    // A block holds at most 8176 bytes of data, so 30000 bytes need four blocks and an internal
    // block that lists them.
    vt_test::WriteFile(dir / "big.bin", std::string(30000, 'q'));
    const std::string big = "{\"path\":\"" + (dir / "big.bin").string() + "\",\"name\":\"big.bin\",\"mime\":\"application/x\"}";
    const fs::path one = dir / "one.pst";
    const fs::path two = dir / "two.pst";
    pst_test::Merge("{\"root\":{\"messages\":[" + ManifestMessage("top 1") + "],\"folders\":[{\"name\":\"Inbox\",\"messages\":[" +
                        ManifestMessage("in 1", false, big) + "," + ManifestMessage("in 2") +
                        "],\"folders\":[{\"name\":\"Sub\",\"messages\":[" + ManifestMessage("sub 1") + "],\"folders\":[]}]}]}}",
                    seed, one);
    // Inbox and Sub exist by now, New does not, and Deleted Items comes from the seed itself. Sub
    // is sent without messages, which must leave "sub 1" in place.
    pst_test::Merge("{\"root\":{\"messages\":[],\"folders\":[{\"name\":\"Inbox\",\"messages\":[" + ManifestMessage("in 3", false) +
                        "],\"folders\":[{\"name\":\"Sub\",\"messages\":[],\"folders\":[]},{\"name\":\"New\",\"messages\":[" +
                        ManifestMessage("new 1") + "],\"folders\":[]}]},{\"name\":\"Deleted Items\",\"messages\":[" +
                        ManifestMessage("gone 1") + "],\"folders\":[]}]}}",
                    one, two);

    const NdbReader f(two);
    const FolderView top = ReadFolder(f, kNidIpmSubtree);
    EXPECT_EQ(top.subjects, (std::vector<std::string>{"top 1"}));
    ASSERT_EQ(top.children.size(), 2u);
    const FolderView& inbox = top.children.at("Inbox");
    // FolderView would hide a second folder of the same name, so it is this full list that shows
    // both chunks went into one Inbox, the later message last.
    EXPECT_EQ(inbox.subjects, (std::vector<std::string>{"in 1", "in 2", "in 3"}));
    EXPECT_EQ(inbox.children.at("Sub").subjects, (std::vector<std::string>{"sub 1"}));
    EXPECT_EQ(inbox.children.at("New").subjects, (std::vector<std::string>{"new 1"}));
    EXPECT_EQ(top.children.at("Deleted Items").subjects, (std::vector<std::string>{"gone 1"}));
    // Everything of the first output is still there, search folders included,
    // and the large attachment reads back whole.
    const NdbReader first(one);
    for (const auto& [nid, node] : first.nodes()) {
        if (!f.HasNode(nid)) ADD_FAILURE() << "node " << std::hex << nid << " lost";
        (void)node;
    }
    // Set anew by each attachment found, which is enough because "in 1" is the one message that
    // has an attachment.
    bool sawBig = false;
    for (const auto& [nid, node] : f.nodes()) {
        if (NidTypeOf(nid) != kNidTypeNormalMessage) continue;
        for (const auto& [sub, entry] : f.ReadSubnodes(node.bidSub)) {
            if (NidTypeOf(sub) != kNidTypeAttachment) continue;
            const std::vector<Property> a = ReadPropertyContext(f, entry.bidData, entry.bidSub);
            sawBig = Find(a, prop::kAttachDataBinary)->value == Bytes(30000, 'q');
        }
    }
    EXPECT_TRUE(sawBig);
    // The header's counters stay ahead of every id in use.
    for (const auto& [nid, node] : f.nodes()) {
        // There is one counter per node type, so the type picks the counter and the index part is
        // compared with it. An id at or above its counter could be given out a second time by a
        // later merge.
        EXPECT_LT(NidIndexOf(nid), f.counters().rgnid[NidTypeOf(nid)]) << std::hex << nid;
        (void)node;
    }
    for (const auto& [bid, block] : f.blocks()) EXPECT_LT(bid, f.counters().nextBid);
}

struct BadInput {
    const char* name;
    std::string manifest;
    const char* line;  // the start of the one line printed
};

TEST(WriterApp, BadManifestsFailWithOneLineNamingThePlaceAndLeaveNothing) {
    vt_test::TempDir dir;
    const std::string seed = Seed(dir);
    // A valid message that several cases spoil by editing its text: cut before the "read" key,
    // dated 30 February, or with "to" turned into "xx". The edits depend on how ManifestMessage
    // spells these parts.
    const std::string ok = ManifestMessage("s");
    // 600 open brackets exceed the parser's depth limit. The error is expected at column 514,
    // before the text ends, so it differs from the one for an unfinished text.
    std::string deep(600, '[');
    // Columns count from 1, and an unexpected end is placed just after the last character:
    // {"root": has 8 characters, so its error is at column 9. Places inside the manifest are paths
    // from the root, with array positions counted from 0.
    const BadInput cases[] = {
        {"not JSON", "{\"root\":", "manifest error: not valid JSON: line 1, column 9: unexpected end of the text"},
        {"text after", "{} x", "manifest error: not valid JSON: line 1, column 4: text after the end of the JSON value"},
        {"not an object", "[]", "manifest error: top level: expected an object, found an array"},
        {"no root", "{\"compatibilityMode\":\"x\"}", "manifest error: top level: the key \"root\" is missing"},
        {"no folders", "{\"root\":{\"messages\":[]}}", "manifest error: root: the key \"folders\" is missing"},
        {"wrong type", "{\"root\":{\"messages\":[{\"subject\":7}],\"folders\":[]}}",
         "manifest error: root.messages[0].subject: expected a string, found a number"},
        {"missing read",
         "{\"root\":{\"messages\":[" + ok.substr(0, ok.find(",\"read\"")) + ",\"attachments\":[]}],\"folders\":[]}}",
         "manifest error: root.messages[0]: the key \"read\" is missing"},
        {"bad date", "{\"root\":{\"messages\":[],\"folders\":[{\"name\":\"A\",\"messages\":[" +
                         std::regex_replace(ok, std::regex("2023-05-06T07:08:09Z"), "2023-02-30T07:08:09Z") +
                         "],\"folders\":[]}]}}",
         "manifest error: root.folders[0].messages[0].date: expected a date like 2024-01-31T12:00:00Z"},
        {"missing attachment", "{\"root\":{\"messages\":[" + ManifestMessage("a", true, "{\"path\":\"/nonexistent/x\",\"name\":\"x\"}") +
                                   "],\"folders\":[]}}",
         "manifest error: root.messages[0].attachments[0].path: cannot use /nonexistent/x: No such file or directory"},
        {"recipient type", "{\"root\":{\"messages\":[" + std::regex_replace(ok, std::regex("\"to\""), "\"xx\"") + "],\"folders\":[]}}",
         "manifest error: root.messages[0].recipients[0].type: expected \"to\", \"cc\" or \"bcc\""},
        {"folder name", "{\"root\":{\"messages\":[],\"folders\":[{\"messages\":[],\"folders\":[]}]}}",
         "manifest error: root.folders[0]: the key \"name\" is missing"},
        {"nesting", deep, "manifest error: not valid JSON: line 1, column 514: nested too deeply"},
    };
    const fs::path out = dir / "out.pst";
    // A file already stands at the output path, and each failed run must leave it as it was.
    vt_test::WriteFile(out, "an older output");
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        vt_test::WriteFile(dir / "bad.json", c.manifest);
        const pst_test::WriterRun run =
            RunWriter({"--manifest", (dir / "bad.json").string(), "--seed", seed, "--out", out.string()});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.output.rfind(c.line, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_EQ(vt_test::ReadFile(out), "an older output");
    }
    std::size_t files = 0;
    // Adds 1 for each name that begins with a dot, the form of the writer's temporary files.
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0u);  // no temporary file is left
}

// Opened for both reading and writing, because opening for writing alone would empty the file
// first. The bytes around the patch stay as they are.
void Patch(const fs::path& p, std::uint64_t offset, const Bytes& bytes) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Rewrites a block's data (decoded) and its checksum: damage deeper than
// the node database.
void DamageBlockData(const fs::path& file, std::uint64_t bid, std::size_t at, std::uint8_t value) {
    NdbReader r(file);
    const BlockEntry b = r.blocks().at(bid);
    Bytes data = r.ReadBlock(bid);
    data.at(at) = value;
    // Data blocks are stored encoded and internal ones plain, so changed data is encoded again,
    // under the same block id, before it goes back.
    if (!IsInternalBid(bid)) EncodeBlockData(r.counters().crypt, bid, data.data(), data.size());
    Patch(file, b.ib, data);
    // Padding makes data and trailer together fill a multiple of 64 bytes, with the trailer last.
    // For 100 bytes of data and a 16-byte trailer, (100 + 16 + 63) / 64 * 64 is 128, so the
    // trailer starts at 112 and its checksum at 116.
    const std::size_t total = (b.cb + kBlockTrailerSize + 63) / 64 * 64;
    Bytes crc(4);
    // Taken over the encoded bytes as they lie in the file, hence after the encoding step.
    Set32(crc.data(), ComputeCrc(data.data(), data.size()));
    Patch(file, b.ib + total - kBlockTrailerSize + 4, crc);
}

TEST(WriterApp, DamagedSeedsFailWithASeedErrorAndNoOutput) {
    vt_test::TempDir dir;
    const std::string good = Seed(dir);
    vt_test::WriteFile(dir / "m.json", "{\"root\":{\"messages\":[" + ManifestMessage("x") + "],\"folders\":[]}}");
    // The heap cases and the block checksum case damage the message store's data, which the writer
    // reads for a merge. The id holds for each copy of this seed.
    const std::uint64_t storeBlock = NdbReader(good).Node(kNidMessageStore).bidData;
    // `damage` changes a fresh copy of the good seed and `reason` is a part of the expected line.
    // The cases that call Patch directly are stopped by a checksum; the heap cases use
    // DamageBlockData, which corrects the checksum so that the damage gets as far as the heap
    // checks.
    struct SeedCase {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* reason;
    } cases[] = {
        {"not a PST", [](const fs::path& p) { vt_test::WriteFile(p, std::string(1000, 'x')); }, "not a PST file"},
        {"empty", [](const fs::path& p) { vt_test::WriteFile(p, ""); }, "too small"},
        {"header checksum", [](const fs::path& p) { Patch(p, 100, {0x42}); }, "header checksum"},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 0x4600); }, "past the end"},
        {"block checksum", [&](const fs::path& p) { Patch(p, NdbReader(p).blocks().at(storeBlock).ib + 3, {0x99}); }, "checksum"},
        {"heap signature", [&](const fs::path& p) { DamageBlockData(p, storeBlock, 2, 0x00); }, "should hold a heap"},
        {"heap bounds", [&](const fs::path& p) { DamageBlockData(p, storeBlock, 0, 0xFF); }, "truncated"},
        {"ansi", [](const fs::path& p) { fs::copy_file(fs::path(VT_FIXTURES_DIR) / "pst/test_ansi.pst", p, fs::copy_options::overwrite_existing); },
         "ANSI"},
        {"missing", [](const fs::path& p) { fs::remove(p); }, "cannot open"},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path seed = dir / "damaged.pst";
        fs::copy_file(good, seed, fs::copy_options::overwrite_existing);
        c.damage(seed);
        const fs::path out = dir / "out.pst";
        const pst_test::WriterRun run = RunWriter({"--manifest", (dir / "m.json").string(), "--seed", seed.string(), "--out", out.string()});
        EXPECT_EQ(run.exitCode, 4) << run.output;
        EXPECT_EQ(run.output.rfind("seed error: " + seed.string() + ": ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out));
    }
    // Damage found while copying removes the output's temporary file too.
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(WriterApp, OutputsThatCannotBeWrittenSayIOExceptionAndUsageErrorsExit2) {
    vt_test::TempDir dir;
    const std::string seed = Seed(dir);
    vt_test::WriteFile(dir / "m.json", "{\"root\":{\"messages\":[" + ManifestMessage("x") + "],\"folders\":[]}}");
    fs::create_directories(dir / "a folder");
    // One path is an existing folder, the other lies in a folder that does not exist.
    for (const fs::path& out : {dir / "a folder", fs::path("/nonexistent/folder/out.pst")}) {
        SCOPED_TRACE(out.string());
        const pst_test::WriterRun run = RunWriter({"--manifest", (dir / "m.json").string(), "--seed", seed, "--out", out.string()});
        EXPECT_EQ(run.exitCode, 5);
        // The word matters to the caller: the runner repeats a failed run whose output has
        // "IOException".
        EXPECT_EQ(run.output.rfind("IOException: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(out.string()), std::string::npos) << run.output;
    }
    // The folder in the way must not be removed or replaced by a file.
    EXPECT_TRUE(fs::is_directory(dir / "a folder"));
    // In turn: no arguments, a manifest without seed and output, an option without its value, an
    // unknown option and an unknown encoding name.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--manifest", "m"}, {"--make-seed"},
                                                  {"--out", "x", "--bogus"}, {"--make-seed", "x", "--crypt", "rot13"}}) {
        EXPECT_EQ(RunWriter(args).exitCode, 2);
    }
}

}  // namespace
}  // namespace pstwriter
