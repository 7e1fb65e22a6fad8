/*
 * Plans the whole merge before it writes anything. The manifest's folder tree becomes a tree of
 * Plan objects matched to seed folders, and the changed ones determine which seed nodes the copy
 * leaves out. After the copy come new folder ids, then messages, then folders from the bottom up,
 * so that a parent's table can take its children's finished properties. The Plan tree carries
 * counts, rows and properties from one pass to the next, which fixes their order. Search updates
 * collect along the way and go out last.
 */
#include "store_merge.h"

#include "ltp.h"
#include "message_writer.h"
#include "messaging.h"

#include "platform/strings.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace pstwriter {

namespace {

constexpr std::uint32_t kTagDisplayName = MakeTag(prop::kDisplayName, kPtString);
constexpr std::uint32_t kTagContentCount = MakeTag(prop::kContentCount, kPtInt32);
constexpr std::uint32_t kTagUnreadCount = MakeTag(prop::kContentUnreadCount, kPtInt32);
constexpr std::uint32_t kTagSubfolders = MakeTag(prop::kSubfolders, kPtBoolean);
constexpr std::uint16_t kSudMessageAdded = 0x01;
constexpr std::uint16_t kSudFolderAdded = 0x05;
constexpr std::uint16_t kSudFolderChanged = 0x06;
constexpr char kMailFolderClass[] = "IPF.Note";

std::string FromUtf16(const Bytes& b) { return platform::WideToUtf8(platform::Utf16LeToWide(b.data(), b.size())); }

// Names compare as they will be stored: bytes that are not UTF-8 become
// U+FFFD on both sides.
std::string StoredName(const std::string& utf8) { return platform::WideToUtf8(platform::Utf8ToWide(utf8)); }

// The whole tag must match, type included, and the value must be exactly 4 bytes; anything else
// yields the fallback.
std::uint32_t Int32Of(const std::vector<Property>& props, std::uint32_t tag, std::uint32_t fallback) {
    for (const Property& p : props) {
        if (p.tag == tag && p.value.size() == 4) return Get32(p.value.data());
    }
    return fallback;
}

// Matches on the property id alone, so a value stored under another type is replaced instead of
// leaving two entries for one id.
void SetProperty(std::vector<Property>& props, Property value) {
    for (Property& p : props) {
        if (TagId(p.tag) == TagId(value.tag)) {
            p = std::move(value);
            return;
        }
    }
    props.push_back(std::move(value));
}

// One folder the manifest reaches: an existing folder of the seed or a new one.
struct Plan {
    // Stays 0 for a new folder until AllocateFolders gives it an id.
    std::uint32_t nid = 0;
    bool isNew = false;
    // In StoredName form, as the match against seed names needs; empty for the root plan.
    std::string name;
    // Borrowed from the manifest, which must outlive the plan.
    std::vector<const ManifestMessage*> messages;
    std::vector<std::unique_ptr<Plan>> children;
    // Also true when only a descendant changes; valid once MarkChanged has run.
    bool changed = false;
    std::uint32_t added = 0;
    std::uint32_t addedUnread = 0;
    // Filled by WriteMessages and moved into the contents table by WriteFolder.
    std::vector<TableRow> newRows;
    std::vector<Property> props;  // the folder's properties once written
    TableContents seedContents;   // existing folders with new messages
};

// Serves a single Run: the plan, the id sets and the queued updates are never reset. Seed, writer
// and manifest are held by reference.
class Merger {
public:
    Merger(const NdbReader& seed, NdbWriter& out, const Manifest& manifest)
        : m_seed(seed), m_out(out), m_manifest(manifest) {}

    void Run() {
        ReadStore();
        m_root.nid = m_ipm;
        PlanFolder(m_manifest.root, m_root);
        // Has to come before CollectReplaced, which decides by the `changed` flags.
        MarkChanged(m_root);
        CollectReplaced(m_root);
        // The top folder's own row lies in its parent's hierarchy table, so a change below it must
        // reach that table as well. The table is kept out of the copy here and rewritten by
        // UpdateParentRow. A top folder that is its own parent has no such row to update.
        if (m_root.changed) {
            const std::uint32_t parent = m_seed.Node(m_ipm).nidParent;
            if (parent != m_ipm && m_seed.HasNode(WithNidType(parent, kNidTypeHierarchyTable))) {
                m_ipmParentTable = WithNidType(parent, kNidTypeHierarchyTable);
                m_replaced.insert(m_ipmParentTable);
            }
        }
        // Reports the seed's node ids to the writer before the first new id is requested.
        CopySeed();
        ReadSearchDomain();
        // Messages, tables and search updates refer to folders by id, so new folders need theirs
        // before any of these are written.
        AllocateFolders(m_root);
        const std::uint64_t now = FileTimeNow();
        WriteMessages(m_root, now);
        WriteFolder(m_root, m_seed.Node(m_ipm).nidParent);
        // Relies on WriteFolder having filled the root's properties. The table id is set only when
        // the root changed, so they are there.
        if (m_ipmParentTable != 0) UpdateParentRow();
        WriteSearchQueue();
    }

private:
    void ReadStore() {
        const NodeEntry& store = m_seed.Node(kNidMessageStore);
        const std::vector<Property> props = ReadPropertyContext(m_seed, store.bidData, store.bidSub);
        m_ipm = 0;
        for (const Property& p : props) {
            // An entry id starts with 4 bytes of flags and a 16-byte provider id, so the node id
            // sits at offset 20 and the value needs at least 24 bytes.
            if (p.tag == MakeTag(prop::kIpmSubtreeEntryId, kPtBinary) && p.value.size() >= 24) m_ipm = Get32(&p.value[20]);
        }
        // Falls back to the fixed id 0x8022 when the property is missing, names an absent node or
        // names something other than a normal folder.
        if (m_ipm == 0 || !m_seed.HasNode(m_ipm) || NidTypeOf(m_ipm) != kNidTypeNormalFolder) m_ipm = kNidIpmSubtree;
        if (!m_seed.HasNode(m_ipm)) throw FormatError("the store has no top of personal folders");

        m_hierarchyColumns = TemplateColumns(kNidHierarchyTemplate, HierarchyColumns());
        m_contentsColumns = TemplateColumns(kNidContentsTemplate, ContentsColumns());
        m_assocColumns = TemplateColumns(kNidAssocContentsTemplate, AssocContentsColumns());
        // Recipient and attachment tables get the seed's columns plus any built-in ones it lacks;
        // the three folder tables above take the template's set unchanged.
        m_messageColumns.recipients = Union(TemplateColumns(kNidRecipientTable, RecipientColumns()), RecipientColumns());
        m_messageColumns.attachments = Union(TemplateColumns(kNidAttachmentTable, AttachmentColumns()), AttachmentColumns());
    }

    // Keeps the order of `a` and appends what is new: {1, 2} with {2, 3} gives {1, 2, 3}.
    static std::vector<std::uint32_t> Union(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
        for (std::uint32_t t : b) {
            if (std::find(a.begin(), a.end(), t) == a.end()) a.push_back(t);
        }
        return a;
    }

    // The seed's template table's columns; the built-in set when it has none.
    std::vector<std::uint32_t> TemplateColumns(std::uint32_t nid, std::vector<std::uint32_t> builtIn) const {
        if (!m_seed.HasNode(nid)) return builtIn;
        const NodeEntry& n = m_seed.Node(nid);
        std::vector<std::uint32_t> columns = ReadTableContext(m_seed, n.bidData, n.bidSub).columns;
        return columns.empty() ? builtIn : columns;
    }

    TableContents SeedTable(std::uint32_t nid) const {
        // A missing table reads as one without columns or rows; callers test for empty columns to
        // choose the default set.
        if (!m_seed.HasNode(nid)) return TableContents{};
        const NodeEntry& n = m_seed.Node(nid);
        return ReadTableContext(m_seed, n.bidData, n.bidSub);
    }

    // The seed folder's sub-folders (id, name) in table order.
    const std::vector<std::pair<std::uint32_t, std::string>>& SeedChildren(std::uint32_t nid) {
        // Cached per folder, because each manifest sub-folder without a plan yet looks through the
        // same parent's list. References into a std::map stay valid when further entries are
        // added.
        auto it = m_children.find(nid);
        if (it != m_children.end()) return it->second;
        std::vector<std::pair<std::uint32_t, std::string>> list;
        for (const TableRow& row : SeedTable(WithNidType(nid, kNidTypeHierarchyTable)).rows) {
            // Drops search folders and rows whose node does not exist, so a folder matched by name
            // has a node to read later.
            if (NidTypeOf(row.rowId) != kNidTypeNormalFolder || !m_seed.HasNode(row.rowId)) continue;
            auto name = row.cells.find(kTagDisplayName);
            list.emplace_back(row.rowId, name == row.cells.end() ? std::string() : FromUtf16(name->second));
        }
        return m_children.emplace(nid, std::move(list)).first->second;
    }

    // Manifest folders that share a stored name under one parent share one Plan, so two entries
    // called "Work" end up as a single folder holding the messages of both.
    void PlanFolder(const ManifestFolder& folder, Plan& plan) {
        for (const ManifestMessage& m : folder.messages) plan.messages.push_back(&m);
        for (const ManifestFolder& sub : folder.folders) {
            const std::string name = StoredName(sub.name);
            Plan* child = nullptr;
            for (const auto& c : plan.children) {
                if (c->name == name) child = c.get();
            }
            if (child == nullptr) {
                auto created = std::make_unique<Plan>();
                created->name = name;
                created->isNew = true;
                // A new folder has no seed node, so nothing below it can match either.
                if (!plan.isNew) {
                    for (const auto& [nid, existing] : SeedChildren(plan.nid)) {
                        // The comparison is exact, including case. When the seed has several
                        // folders of this name, the first in table order is taken.
                        if (existing == name) {
                            created->nid = nid;
                            created->isNew = false;
                            break;
                        }
                    }
                }
                child = created.get();
                plan.children.push_back(std::move(created));
            }
            PlanFolder(sub, *child);
        }
    }

    static bool MarkChanged(Plan& plan) {
        plan.changed = plan.isNew || !plan.messages.empty();
        // The call stands left of the || on purpose: after one changed child, the reverse order
        // would short-circuit and leave later children unmarked.
        for (const auto& c : plan.children) plan.changed = MarkChanged(*c) || plan.changed;
        return plan.changed;
    }

    static bool AnyChildChanged(const Plan& plan) {
        return std::any_of(plan.children.begin(), plan.children.end(), [](const auto& c) { return c->changed; });
    }

    // Seed nodes that the merge writes anew.
    void CollectReplaced(const Plan& plan) {
        // These conditions must agree with the ones in WriteFolder. A node left out here but not
        // written there would vanish from the output, and one written there but not left out here
        // would be added twice.
        if (!plan.isNew && plan.changed) {
            m_rewrittenProperties.insert(plan.nid);
            if (!plan.messages.empty()) m_replaced.insert(WithNidType(plan.nid, kNidTypeContentsTable));
            if (AnyChildChanged(plan)) m_replaced.insert(WithNidType(plan.nid, kNidTypeHierarchyTable));
        }
        for (const auto& c : plan.children) CollectReplaced(*c);
    }

    void CopyBlocks(std::uint64_t bid) {
        std::vector<std::uint64_t> blocks;
        m_seed.CollectBlocks(bid, blocks);
        // Blocks keep their ids and stored form, so the references to them in copied nodes stay
        // right without rewriting.
        for (std::uint64_t b : blocks) m_out.CopyBlock(b, m_seed.ReadStoredBlock(b));
    }

    void CopySeed() {
        for (const auto& [nid, node] : m_seed.nodes()) {
            m_out.NoteNid(nid);
            // Replaced tables and the search queue are skipped entirely; WriteFolder,
            // UpdateParentRow and WriteSearchQueue add those nodes later.
            if (m_replaced.count(nid) != 0 || nid == kNidSearchManagementQueue) continue;
            // Only the data of the old properties is dropped. WriteFolder adds this folder's node
            // again and attaches the same subnode tree.
            if (m_rewrittenProperties.count(nid) != 0) {
                CopyBlocks(node.bidSub);  // kept with the new properties
                continue;
            }
            CopyBlocks(node.bidData);
            CopyBlocks(node.bidSub);
            m_out.AddNode(node);
        }
    }

    void ReadSearchDomain() {
        if (!m_seed.HasNode(kNidSearchDomainObject)) return;
        const Bytes domain = m_seed.ReadStream(m_seed.Node(kNidSearchDomainObject).bidData);
        // The stream is an array of 32-bit folder ids. A tail shorter than 4 bytes is ignored, so
        // 10 bytes give two ids.
        for (std::size_t i = 0; i + 4 <= domain.size(); i += 4) m_searchDomain.insert(Get32(&domain[i]));
    }

    void QueueSearchUpdate(std::uint16_t type, std::uint32_t folder, std::uint32_t item) {
        // Changes in folders outside the search domain are not queued.
        if (m_searchDomain.count(folder) == 0) return;
        // Each record is 20 bytes: two 16-bit fields, two 32-bit ids and 8 zero bytes. The order
        // of the calls is the layout.
        Put16(m_searchUpdates, 0);
        Put16(m_searchUpdates, type);
        Put32(m_searchUpdates, folder);
        Put32(m_searchUpdates, item);
        Put64(m_searchUpdates, 0);
    }

    void AllocateFolders(Plan& plan) {
        for (const auto& c : plan.children) {
            // The index has to be free for all four types, because the folder and its three tables
            // share it: index 0x500 gives 0xA002, 0xA00D, 0xA00E and 0xA00F.
            if (c->isNew) c->nid = MakeNid(kNidTypeNormalFolder,
                                           m_out.AllocateNidIndex({kNidTypeNormalFolder, kNidTypeHierarchyTable,
                                                                   kNidTypeContentsTable, kNidTypeAssocContentsTable}));
            AllocateFolders(*c);
        }
    }

    void WriteMessages(Plan& plan, std::uint64_t now) {
        if (!plan.messages.empty()) {
            // Read once and kept in the plan, where WriteFolder takes the old rows from.
            if (!plan.isNew) plan.seedContents = SeedTable(WithNidType(plan.nid, kNidTypeContentsTable));
            // New rows are built for the very columns WriteFolder will write the table with, so
            // both places must choose the same set.
            const std::vector<std::uint32_t>& columns =
                plan.isNew || plan.seedContents.columns.empty() ? m_contentsColumns : plan.seedContents.columns;
            for (const ManifestMessage* m : plan.messages) {
                const std::uint32_t nid = MakeNid(kNidTypeNormalMessage, m_out.AllocateNidIndex({kNidTypeNormalMessage}));
                const std::vector<Property> props = WriteMessage(m_out, nid, plan.nid, *m, m_messageColumns, now);
                plan.newRows.push_back(RowFromProperties(nid, props, columns));
                ++plan.added;
                if (!m->read) ++plan.addedUnread;
                QueueSearchUpdate(kSudMessageAdded, plan.nid, nid);
            }
        }
        for (const auto& c : plan.children) WriteMessages(*c, now);
    }

    void WriteFolder(Plan& plan, std::uint32_t parent) {
        // Children go first, since this folder's hierarchy rows are built from their finished
        // properties. Below an unchanged folder nothing has changed, so there the recursion writes
        // nothing.
        for (const auto& c : plan.children) WriteFolder(*c, plan.nid);
        if (!plan.changed) return;
        SubnodeIds ids;
        std::uint64_t keptSubnodes = 0;
        std::uint32_t nidParent = parent;
        if (plan.isNew) {
            plan.props = FolderProperties(plan.name, plan.added, plan.addedUnread, !plan.children.empty(), kMailFolderClass);
            QueueSearchUpdate(kSudFolderAdded, parent, plan.nid);
        } else {
            const NodeEntry& seedNode = m_seed.Node(plan.nid);
            // An existing folder keeps the parent its seed node records, whatever was passed in.
            nidParent = seedNode.nidParent;
            keptSubnodes = seedNode.bidSub;
            plan.props = ReadPropertyContext(m_seed, seedNode.bidData, seedNode.bidSub, false);
            // Without a stored count, the rows read from the seed's contents table are counted.
            // With a stored count of 10 and 3 added messages, the folder ends up with 13.
            const std::uint32_t count = Int32Of(plan.props, kTagContentCount,
                                                static_cast<std::uint32_t>(plan.seedContents.rows.size()));
            SetProperty(plan.props, Int32Prop(prop::kContentCount, count + plan.added));
            SetProperty(plan.props, Int32Prop(prop::kContentUnreadCount, Int32Of(plan.props, kTagUnreadCount, 0) + plan.addedUnread));
            // Can only turn the flag on: a folder whose seed value is true keeps it even if the
            // manifest names none of its sub-folders.
            bool subfolders = !plan.children.empty();
            for (const Property& p : plan.props) {
                if (p.tag == kTagSubfolders && !p.value.empty() && p.value[0] != 0) subfolders = true;
            }
            SetProperty(plan.props, BoolProp(prop::kSubfolders, subfolders));
            QueueSearchUpdate(kSudFolderChanged, plan.nid, 0);
        }
        NodeContent pc = BuildPropertyContext(plan.props, ids);
        // The blocks of this tree were already carried over by CopySeed; the value is 0 for a new
        // folder.
        pc.keptSubnodeTree = keptSubnodes;
        AddContentNode(m_out, plan.nid, nidParent, pc);

        // A new folder gets its tables even when they have no rows; an existing one gets a new
        // table only if its rows change.
        if (plan.isNew || AnyChildChanged(plan)) {
            TableContents table = plan.isNew ? TableContents{} : SeedTable(WithNidType(plan.nid, kNidTypeHierarchyTable));
            if (table.columns.empty()) table.columns = m_hierarchyColumns;
            for (const auto& c : plan.children) {
                // Rows of unchanged children stay as the seed had them.
                if (c->changed) PutRow(table, c->nid, c->props);
            }
            AddContentNode(m_out, WithNidType(plan.nid, kNidTypeHierarchyTable), 0,
                           BuildTableContext(table.columns, table.rows, ids));
        }
        if (plan.isNew || !plan.messages.empty()) {
            // The seed's rows come first and the new messages follow. The plan's copy is given up
            // here, after the row count above has been taken from it.
            TableContents table = std::move(plan.seedContents);
            if (table.columns.empty()) table.columns = m_contentsColumns;
            for (TableRow& r : plan.newRows) table.rows.push_back(std::move(r));
            AddContentNode(m_out, WithNidType(plan.nid, kNidTypeContentsTable), 0,
                           BuildTableContext(table.columns, table.rows, ids));
        }
        // An existing folder's associated contents table came over with the seed copy.
        if (plan.isNew) {
            AddContentNode(m_out, WithNidType(plan.nid, kNidTypeAssocContentsTable), 0,
                           BuildTableContext(m_assocColumns, {}, ids));
        }
    }

    // A child's row gets the child's current values (or is added).
    static void PutRow(TableContents& table, std::uint32_t child, const std::vector<Property>& props) {
        const TableRow fresh = RowFromProperties(child, props, table.columns);
        for (TableRow& r : table.rows) {
            if (r.rowId != child) continue;
            // Cells are overwritten one by one, so a column the fresh row has no value for keeps
            // the seed's value.
            for (const auto& [tag, value] : fresh.cells) r.cells[tag] = value;
            return;
        }
        table.rows.push_back(fresh);
    }

    // Rewrites only the table of the folder above; that folder's own properties were copied from
    // the seed.
    void UpdateParentRow() {
        TableContents table = SeedTable(m_ipmParentTable);
        PutRow(table, m_ipm, m_root.props);
        SubnodeIds ids;
        AddContentNode(m_out, m_ipmParentTable, m_seed.Node(m_ipmParentTable).nidParent,
                       BuildTableContext(table.columns, table.rows, ids));
    }

    // The search management queue keeps its head offset (in the parent field).
    void WriteSearchQueue() {
        if (!m_seed.HasNode(kNidSearchManagementQueue)) return;
        const NodeEntry& queue = m_seed.Node(kNidSearchManagementQueue);
        if (m_searchUpdates.empty()) {
            CopyBlocks(queue.bidData);
            CopyBlocks(queue.bidSub);
            m_out.AddNode(queue);
            return;
        }
        Bytes data = m_seed.ReadStream(queue.bidData);
        // New records go after the old ones, so the head offset kept in nidParent still points at
        // the same record.
        PutBytes(data, m_searchUpdates);
        CopyBlocks(queue.bidSub);
        m_out.AddNode(NodeEntry{queue.nid, m_out.WriteStream(data), queue.bidSub, queue.nidParent});
    }

    const NdbReader& m_seed;
    NdbWriter& m_out;
    const Manifest& m_manifest;
    std::uint32_t m_ipm = 0;
    // 0 when no parent table has to be updated.
    std::uint32_t m_ipmParentTable = 0;
    Plan m_root;
    std::vector<std::uint32_t> m_hierarchyColumns;
    std::vector<std::uint32_t> m_contentsColumns;
    std::vector<std::uint32_t> m_assocColumns;
    MessageTableColumns m_messageColumns;
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::string>>> m_children;
    // Seed nodes that CopySeed leaves out completely.
    std::set<std::uint32_t> m_replaced;
    // Seed folders of which CopySeed takes only the subnode blocks.
    std::set<std::uint32_t> m_rewrittenProperties;
    std::set<std::uint32_t> m_searchDomain;
    Bytes m_searchUpdates;
};

}  // namespace

void MergeIntoSeed(const NdbReader& seed, NdbWriter& writer, const Manifest& manifest) {
    Merger(seed, writer, manifest).Run();
}

}  // namespace pstwriter
