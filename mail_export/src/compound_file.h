#pragma once
// A compound file built in memory through libgsf's OLE writer, with the
// property-storage helpers of the message file writer.

#include "mail_export/msg_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

typedef struct _GsfOutfile GsfOutfile;
typedef struct _GsfOutput GsfOutput;

namespace tallowgate::detail {

/// Owns the memory sink and the root storage of one compound file.
class CompoundFileBuilder {
public:
    CompoundFileBuilder();
    ~CompoundFileBuilder();
    CompoundFileBuilder(const CompoundFileBuilder&) = delete;
    CompoundFileBuilder& operator=(const CompoundFileBuilder&) = delete;

    /// The root storage; null when the writer could not be made.
    GsfOutfile* Root() const { return m_root; }
    /// Sets the root's class identifier (its 16 bytes as stored).
    bool SetClassId(const std::array<std::uint8_t, 16>& clsid);
    /// Closes the root (writing the directory) and hands out the file bytes.
    bool Finish(std::string& bytes);

private:
    GsfOutput* m_sink = nullptr;
    GsfOutfile* m_root = nullptr;
};

/// A child storage of `parent`, closed and released by its owner.
class ChildStorage {
public:
    ChildStorage(GsfOutfile* parent, const std::string& name);
    ~ChildStorage();
    ChildStorage(const ChildStorage&) = delete;
    ChildStorage& operator=(const ChildStorage&) = delete;
    GsfOutfile* get() const { return m_storage; }
    /// Closes the storage; false when that fails.
    bool Close();

private:
    GsfOutfile* m_storage = nullptr;
    bool m_closed = false;
};

/// Creates one stream in `storage` and writes `data` to it.
bool WriteStorageStream(GsfOutfile* storage, const std::wstring& name, std::string_view data, std::string& error);

/// Writes the property stream (`header` then the entries) and then every
/// value stream of `set`, in order.
bool WritePropertyStorage(GsfOutfile* storage, const MsgPropertySet& set, std::string_view header,
                          std::string& error);

}  // namespace tallowgate::detail
