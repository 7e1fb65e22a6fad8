/*
 * Provides the pieces from which store nodes are made: column sets, property makers, table rows
 * and the content of a new, empty store. Property makers turn values into bytes, and
 * RowFromProperties copies those that match a column set into a table row, so a node and its row
 * in another table can come from one list. AddContentNode writes the content and registers the
 * node. WriteEmptyStore builds on these to lay down the store node, the name map, the standard
 * folders with their tables, the search nodes and the templates.
 */
#include "messaging.h"

#include "ndb_codec.h"

#include "platform/strings.h"

#include <algorithm>
#include <random>

namespace pstwriter {

namespace {

constexpr std::uint32_t T(std::uint16_t id, std::uint16_t type) { return MakeTag(id, type); }

// These three ids share the spam search folder's index and differ from it in the type part alone,
// which ties the nodes to that folder.
constexpr std::uint32_t kSearchUpdateQueue = MakeNid(kNidTypeSearchUpdateQueue, NidIndexOf(kNidSpamSearchFolder));
constexpr std::uint32_t kSearchCriteria = MakeNid(kNidTypeSearchCriteria, NidIndexOf(kNidSpamSearchFolder));
constexpr std::uint32_t kSpamContents = MakeNid(kNidTypeSearchContentsTable, NidIndexOf(kNidSpamSearchFolder));

void AddEmptyTable(NdbWriter& writer, std::uint32_t nid, const std::vector<std::uint32_t>& columns) {
    SubnodeIds ids;
    AddContentNode(writer, nid, 0, BuildTableContext(columns, {}, ids));
}

// The name-to-id map with its first named property, "content-class" of the
// internet headers' property set (as a new store of the mail client has it):
// readers want a map whose entry stream is not empty.
std::vector<Property> NameMapProperties() {
    constexpr std::uint32_t kBuckets = 251;
    const Bytes guid = {0x86, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    const Bytes name = Utf16("content-class");
    Bytes strings;
    // The string's record is its byte length, then its UTF-16 bytes, then zeros up to a multiple
    // of four. The length leaves the zeros out.
    Put32(strings, static_cast<std::uint32_t>(name.size()));
    PutBytes(strings, name);
    while (strings.size() % 4 != 0) strings.push_back(0);
    // String name (bit 0), first GUID of the stream (index 3), property index 0.
    constexpr std::uint32_t kKind = 1 | (3u << 1);
    Bytes entries;
    Put32(entries, 0);  // offset in the string stream
    Put32(entries, kKind);
    // The checksum covers the name's UTF-16 bytes without the length before them. In the bucket's
    // copy of the entry it takes the place of the string offset, so that a lookup by name can
    // compare hashes.
    const std::uint32_t crc = ComputeCrc(name.data(), name.size());
    Bytes bucket;
    Put32(bucket, crc);
    Put32(bucket, kKind);
    // The bucket follows from the hash: kKind is 1 | 6 = 7, so a crc of 1000 gives 1000 ^ 7 =
    // 1007, 1007 % 251 = 3 and property id 0x1003. Ids run from 0x1000 to 0x10FA. The divisor must
    // equal the bucket count stored below, or readers would look in another bucket.
    const std::uint16_t bucketId = static_cast<std::uint16_t>(0x1000 + (crc ^ (kKind & 0xFFFF)) % kBuckets);
    return {Int32Prop(prop::kNameidBucketCount, kBuckets), BinaryProp(0x0002, guid), BinaryProp(0x0003, entries),
            BinaryProp(0x0004, strings), BinaryProp(bucketId, bucket)};
}

// children holds the nids of other entries in the same array; it decides both the subfolders flag
// and the rows of the hierarchy table. An empty containerClass leaves that property out.
struct FolderSpec {
    std::uint32_t nid;
    std::uint32_t parent;
    const char* name;
    const char* containerClass;
    std::vector<std::uint32_t> children;
};

}  // namespace

// Used for the folders' hierarchy tables and for the template alike. A folder property whose tag
// is missing here does not show up in the parent's row.
std::vector<std::uint32_t> HierarchyColumns() {
    return {T(0x0E30, kPtInt32),  T(0x0E33, kPtInt64), T(0x0E34, kPtBinary), T(0x0E38, kPtInt32),
            T(0x3001, kPtString), T(0x3602, kPtInt32), T(0x3603, kPtInt32),  T(0x360A, kPtBoolean),
            T(0x3613, kPtString), T(0x6635, kPtInt32), T(0x6636, kPtInt32),  kTagRowId,
            kTagRowVersion};
}

std::vector<std::uint32_t> ContentsColumns() {
    return {T(0x0017, kPtInt32),  T(0x001A, kPtString), T(0x0036, kPtInt32),  T(0x0037, kPtString),
            T(0x0039, kPtTime),   T(0x0042, kPtString), T(0x0057, kPtBoolean), T(0x0058, kPtBoolean),
            T(0x0070, kPtString), T(0x0071, kPtBinary), T(0x0E03, kPtString), T(0x0E04, kPtString),
            T(0x0E06, kPtTime),   T(0x0E07, kPtInt32),  T(0x0E08, kPtInt32),  T(0x0E17, kPtInt32),
            T(0x0E30, kPtInt32),  T(0x0E33, kPtInt64),  T(0x0E34, kPtBinary), T(0x0E38, kPtInt32),
            T(0x0E3C, kPtBinary), T(0x0E3D, kPtBinary), T(0x1097, kPtInt32),  T(0x3008, kPtTime),
            T(0x65C6, kPtInt32),  kTagRowId,            kTagRowVersion};
}

std::vector<std::uint32_t> AssocContentsColumns() {
    return {T(0x001A, kPtString), T(0x0E07, kPtInt32),  T(0x0E17, kPtInt32),         T(0x3001, kPtString),
            kTagRowId,            kTagRowVersion,       T(0x6800, kPtString),        T(0x6803, kPtBoolean),
            T(0x6805, kPtMultipleInt32), T(0x7003, kPtInt32), T(0x7004, kPtBinary), T(0x7005, kPtBinary),
            T(0x7006, kPtString), T(0x7007, kPtInt32)};
}

std::vector<std::uint32_t> SearchContentsColumns() {
    return {T(0x0017, kPtInt32),   T(0x001A, kPtString), T(0x0036, kPtInt32),  T(0x0E07, kPtInt32),
            T(0x0E17, kPtInt32),   T(0x0037, kPtString), T(0x0042, kPtString), T(0x0057, kPtBoolean),
            T(0x0E03, kPtString),  T(0x0E04, kPtString), T(0x0E05, kPtString), T(0x0E06, kPtTime),
            T(0x0E08, kPtInt32),   T(0x0E2A, kPtBoolean), T(0x3008, kPtTime),  T(0x67F1, kPtInt32),
            kTagRowId,             kTagRowVersion};
}

// kSmtpAddress has to be a column for a recipient row to keep the internet address;
// RowFromProperties drops what has no column.
std::vector<std::uint32_t> RecipientColumns() {
    return {T(0x0C15, kPtInt32),  T(0x0E0F, kPtBoolean), T(0x0FF9, kPtBinary), T(0x0FFE, kPtInt32),
            T(0x0FFF, kPtBinary), T(0x3001, kPtString),  T(0x3002, kPtString), T(0x3003, kPtString),
            T(0x300B, kPtBinary), T(0x3900, kPtInt32),   T(0x39FF, kPtString), T(0x3A40, kPtBoolean),
            kTagRowId,            kTagRowVersion,        T(prop::kSmtpAddress, kPtString)};
}

std::vector<std::uint32_t> AttachmentColumns() {
    return {T(0x0E20, kPtInt32), T(0x3704, kPtString), T(0x3705, kPtInt32), T(0x370B, kPtInt32), kTagRowId,
            kTagRowVersion,      T(prop::kAttachLongFilename, kPtString), T(prop::kAttachMimeTag, kPtString),
            T(prop::kAttachContentId, kPtString)};
}

Bytes Utf16(std::string_view utf8) {
    return platform::WideToUtf16Le(platform::Utf8ToWide(utf8), false);
}

Property Int32Prop(std::uint16_t id, std::uint32_t v) {
    Property p{MakeTag(id, kPtInt32), {}};
    Put32(p.value, v);
    return p;
}

Property BoolProp(std::uint16_t id, bool v) { return Property{MakeTag(id, kPtBoolean), Bytes{static_cast<std::uint8_t>(v ? 1 : 0)}}; }

Property TimeProp(std::uint16_t id, std::uint64_t filetime) {
    Property p{MakeTag(id, kPtTime), {}};
    Put64(p.value, filetime);
    return p;
}

Property StringProp(std::uint16_t id, std::string_view utf8) { return Property{MakeTag(id, kPtString), Utf16(utf8)}; }

Property BinaryProp(std::uint16_t id, Bytes v) { return Property{MakeTag(id, kPtBinary), std::move(v)}; }

// The 24 bytes are four zeros, the record key at 4 and the nid at 20. A key shorter than 16 bytes
// is padded with zeros and a longer one cut, so the nid stays in place. The key must be the one in
// the store's kRecordKey for the id to point into this store.
Bytes EntryId(const Bytes& recordKey, std::uint32_t nid) {
    Bytes e(24, 0);
    std::copy_n(recordKey.begin(), std::min<std::size_t>(recordKey.size(), 16), e.begin() + 4);
    Set32(&e[20], nid);
    return e;
}

std::vector<Property> FolderProperties(std::string_view name, std::uint32_t count, std::uint32_t unread,
                                       bool subfolders, std::string_view containerClass) {
    std::vector<Property> p = {StringProp(prop::kDisplayName, name), Int32Prop(prop::kContentCount, count),
                               Int32Prop(prop::kContentUnreadCount, unread), BoolProp(prop::kSubfolders, subfolders)};
    if (!containerClass.empty()) p.push_back(StringProp(prop::kContainerClass, containerClass));
    return p;
}

TableRow RowFromProperties(std::uint32_t rowId, const std::vector<Property>& props,
                           const std::vector<std::uint32_t>& columns) {
    TableRow row;
    row.rowId = rowId;
    for (const Property& p : props) {
        // Properties with a kept subnode or a value file are passed over; for a file, p.value is
        // empty. The whole tag is compared, so the same id with another type does not match. A
        // column with no property gets no cell.
        if (p.keptSubnode == 0 && p.valueFile.empty() && std::find(columns.begin(), columns.end(), p.tag) != columns.end()) {
            row.cells[p.tag] = p.value;
        }
    }
    return row;
}

void AddContentNode(NdbWriter& writer, std::uint32_t nid, std::uint32_t parent, const NodeContent& content) {
    // The content has to be written first, since the node entry refers to the data and subnode ids
    // that come back.
    const auto [data, sub] = WriteNodeContent(writer, content);
    writer.AddNode(NodeEntry{nid, data, sub, parent});
}

void WriteEmptyStore(NdbWriter& writer, const Bytes& recordKey, std::string_view displayName) {
    SubnodeIds ids;
    AddContentNode(writer, kNidMessageStore, 0,
                   BuildPropertyContext({BinaryProp(prop::kRecordKey, recordKey), StringProp(prop::kDisplayName, displayName),
                                         Int32Prop(prop::kValidFolderMask, 0x89),
                                         BinaryProp(prop::kIpmSubtreeEntryId, EntryId(recordKey, kNidIpmSubtree)),
                                         BinaryProp(prop::kIpmWastebasketEntryId, EntryId(recordKey, kNidDeletedItems)),
                                         BinaryProp(prop::kFinderEntryId, EntryId(recordKey, kNidSearchRoot)),
                                         Int32Prop(prop::kPstPassword, 0)},
                                        ids));
    AddContentNode(writer, kNidNameToIdMap, 0, BuildPropertyContext(NameMapProperties(), ids));

    // The root folder is its own parent. Every nid in a children list needs an entry here, because
    // the hierarchy rows are looked up in this array and an unmatched child would silently get
    // none.
    const FolderSpec folders[] = {
        {kNidRootFolder, kNidRootFolder, "", "", {kNidIpmSubtree, kNidSearchRoot, kNidSpamSearchFolder}},
        {kNidIpmSubtree, kNidRootFolder, "Top of Personal Folders", "", {kNidDeletedItems}},
        {kNidSearchRoot, kNidRootFolder, "Search Root", "", {}},
        {kNidSpamSearchFolder, kNidRootFolder, "SPAM Search Folder 2", "", {}},
        {kNidDeletedItems, kNidIpmSubtree, "Deleted Items", "IPF.Note", {}},
    };
    // A folder's node and its row in the parent's table both come from here, so the two agree.
    auto propsOf = [&](const FolderSpec& f) {
        return FolderProperties(f.name, 0, 0, !f.children.empty(), f.containerClass);
    };
    for (const FolderSpec& f : folders) {
        AddContentNode(writer, f.nid, f.parent, BuildPropertyContext(propsOf(f), ids));
        // A search folder gets a contents table of its own kind and none of the three below.
        // kSpamContents is fixed to one folder, so a second search folder in the array would write
        // the same node id again.
        if (NidTypeOf(f.nid) == kNidTypeSearchFolder) {
            AddEmptyTable(writer, kSpamContents, SearchContentsColumns());
            continue;
        }
        std::vector<TableRow> rows;
        for (std::uint32_t child : f.children) {
            for (const FolderSpec& c : folders) {
                if (c.nid == child) rows.push_back(RowFromProperties(child, propsOf(c), HierarchyColumns()));
            }
        }
        // The table takes the folder's index with another type, and is written even when a folder
        // has no children. The root's has three rows, one for each child.
        AddContentNode(writer, WithNidType(f.nid, kNidTypeHierarchyTable), 0,
                       BuildTableContext(HierarchyColumns(), rows, ids));
        AddEmptyTable(writer, WithNidType(f.nid, kNidTypeContentsTable), ContentsColumns());
        AddEmptyTable(writer, WithNidType(f.nid, kNidTypeAssocContentsTable), AssocContentsColumns());
    }
    // The spam search folder's update queue (empty) and search criteria.
    writer.AddNode(NodeEntry{kSearchUpdateQueue, 0, 0, 0});
    AddContentNode(writer, kSearchCriteria, 0, BuildPropertyContext({Int32Prop(0x660B, 0)}, ids));

    AddEmptyTable(writer, kNidHierarchyTemplate, HierarchyColumns());
    AddEmptyTable(writer, kNidContentsTemplate, ContentsColumns());
    AddEmptyTable(writer, kNidAssocContentsTemplate, AssocContentsColumns());
    AddEmptyTable(writer, kNidSearchContentsTemplate, SearchContentsColumns());
    // WriteMessage uses this id and the next again for subnodes inside a message; here they name
    // top-level nodes with empty tables.
    AddEmptyTable(writer, kNidAttachmentTable, AttachmentColumns());
    AddEmptyTable(writer, kNidRecipientTable, RecipientColumns());
    for (std::uint32_t queue : {kNidSearchManagementQueue, kNidSearchActivityList, kNidSearchDomainObject}) {
        writer.AddNode(NodeEntry{queue, 0, 0, 0});
    }
}

Bytes RandomKey() {
    std::random_device device;
    Bytes key;
    while (key.size() < 16) {
        const std::uint32_t v = device();
        // The low byte goes first: 0x11223344 is added as 44 33 22 11. Four draws fill the 16
        // bytes that EntryId copies.
        for (int i = 0; i < 4; ++i) key.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return key;
}

}  // namespace pstwriter
