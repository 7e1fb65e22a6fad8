#pragma once
// Our own reader of Photoshop documents: the composite (flattened) image of
// a .psd file as 8-bit RGB, whatever its colour mode (bitmap, greyscale,
// indexed, RGB, CMYK, multichannel, duotone, Lab) and depth (1, 8, 16),
// stored raw or RLE (PackBits). Layers are not composed.
//
// Every length and offset is checked against the file: a damaged document
// is refused (never read past its end), and a declared size that would need
// more than kPsdMaxSampleBytes, or more pixels than any picture may have,
// is refused before anything is allocated. Image data that ends early is
// not an error: the missing samples read as zero.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CxImage;

/// What the reader throws and returns.
enum RECOVER_RESULT : int {
    RECOVER_OK = 0,
    RECOVER_ABORTED = -2,         ///< g_psdAbort was set
    RECOVER_CONVERT_FAILED = -3,  ///< the conversion to RGB failed
    RECOVER_READ_FAILED = -4,     ///< the file cannot be opened or read, or is too large
    RECOVER_BAD_STRUCTURE = -5,   ///< the file's structure is not acceptable
};

/// Process-wide abort flag: LoadPsdImage clears it before each read; the
/// conversion and the RLE decoder stop with RECOVER_ABORTED once it is set.
extern std::atomic<bool> g_psdAbort;

/// Largest sample buffer (channels x width x height x bytes per sample)
/// that a document may declare.
inline constexpr std::uint64_t kPsdMaxSampleBytes = 1ull << 30;

/// The 26-byte file header, numbers in host order.
struct PsdHeader {
    std::uint16_t version = 0;
    std::uint16_t channels = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint16_t depth = 0;
    std::uint16_t mode = 0;
};

class CPsdReader {
public:
    /// Opens and reads the whole document; throws RECOVER_RESULT when it
    /// cannot (-4 for a file that cannot be opened). The file is closed
    /// again before the constructor returns.
    explicit CPsdReader(const wchar_t* path);
    ~CPsdReader();
    CPsdReader(const CPsdReader&) = delete;
    CPsdReader& operator=(const CPsdReader&) = delete;

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    /// RGB buffer: width x height pixels of red, green, blue, top row first.
    const std::uint8_t* GetPixels() const { return m_buffer.data(); }
    /// A sample byte of the sample buffer (the high byte of 16-bit samples);
    /// 0 outside the channels or the buffer. Valid before the conversion.
    std::uint8_t GetSample(std::uint32_t x, std::uint32_t y, std::uint32_t channel) const;
    std::uint32_t GetLayerCount() const { return m_layerCount; }
    /// Reads one layer's colour channels and converts them: 1, 0 on
    /// failure, -1 when the conversion fails. Needs the file still at hand,
    /// so it reopens the document.
    int LoadLayer(unsigned index);

    /// Repairs what can be repaired (unknown mode -> RGB, channel count
    /// 0 or above 24 -> the mode's default, depth -> 8) and refuses a side
    /// of 30,000 pixels or more (-4). Returns 0 when the header is usable.
    static int ValidateHeader(PsdHeader& header);

private:
    struct LayerChannel {
        std::int16_t id = 0;
        std::uint32_t length = 0;
    };
    struct LayerRecord {
        std::int32_t top = 0, left = 0, bottom = 0, right = 0;
        std::vector<LayerChannel> channels;
    };
    class File;

    int Open(File& file);
    int ReadLayerRecords(File& file, std::uint64_t sectionEnd);
    void ReadRawData(File& file);
    void ReadRleData(File& file, std::uint32_t rows);
    void AllocateSamples(std::uint32_t w, std::uint32_t h, std::uint32_t channels);
    void ConvertToRgb();

    std::wstring m_path;
    std::uint64_t m_bufferSize = 0;
    std::uint64_t m_layerDataStart = 0;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_colorData;
    PsdHeader m_header;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_channels = 0;
    std::uint32_t m_layerCount = 0;
    std::vector<LayerRecord> m_layers;
    std::uint16_t m_compression = 0;
    std::uint64_t m_bytesRead = 0;
    bool m_converted = false;
};

/// Reads the composite image of a PSD document into a 24-bit picture, top
/// row first. True when it was read; on failure the image is untouched.
bool LoadPsdImage(const std::wstring& path, CxImage* image);

/// Progress of the conversion (0..50); does nothing.
void ReportPsdProgress(int percent);
