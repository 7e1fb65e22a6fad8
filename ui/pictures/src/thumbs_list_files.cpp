// The list control's file helpers: the selected row's text, file-type
// icons for the icon views, and a JPEG's embedded EXIF thumbnail as a
// thumbnail card.

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/iconloc.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/mimetype.h>

#include <cstdio>
#include <memory>

#include "pictures/exif_metadata.h"
#include "platform/strings.h"
#include "thumbs_icons.h"
#include "ui/picture_bitmap.h"
#include "ui/thumb_worker.h"
#include "ui/thumbs_list.h"

using namespace vt_ui;

// Tries the desktop's icon for the type first, then the art provider's general one. If neither
// gives an icon, the bitmap stays plain white.
wxBitmap vt_ui::thumbs_detail::FileTypeIcon(const wxString& extension, int size) {
    wxBitmap bitmap(size, size, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxIcon icon;
    if (!extension.empty()) {
        wxLogNull quiet;  // an unknown type only means the general file icon
        std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(extension));
        wxIconLocation where;
        if (type && type->GetIcon(&where) && where.IsOk()) {
            wxIcon found(where);
            if (found.IsOk()) {
                wxImage scaled = found.ConvertToImage();
                scaled.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
                icon.CopyFromBitmap(wxBitmap(scaled));
            }
        }
    }
    if (!icon.IsOk()) icon = wxArtProvider::GetIcon(wxART_NORMAL_FILE, wxART_OTHER, wxSize(size, size));
    // The art provider may return another size than asked for, so the icon is centred: 16 pixels
    // on a 32-pixel bitmap start at 8.
    if (icon.IsOk()) dc.DrawIcon(icon, (size - icon.GetWidth()) / 2, (size - icon.GetHeight()) / 2);
    return bitmap;
}

// With several rows selected the topmost one counts; with none the text is empty.
std::wstring CThumbsListCtrl::GetSelectedText() const {
    const std::vector<long> rows = SelectedRows();
    return rows.empty() ? std::wstring() : CellText(rows.front(), 0);
}

// Returns an index into the current image list. Small and large icons have separate caches,
// because the same type has its own index in each list.
int CThumbsListCtrl::GetFileIconIndex(const std::wstring& path) {
    EnsureImageLists();
    // The thumbnail list's card stands for every type.
    if (m_currentImages == m_thumbImages.get()) return 0;
    const std::size_t dot = path.rfind(L'.');
    // "a/b.jpg" gives "jpg" and the key "foo.jpg"; a path without a dot is used whole as the
    // extension.
    const std::wstring extension = dot == std::wstring::npos ? path : path.substr(dot + 1);
    const std::wstring key = L"foo." + extension;
    const bool small = m_currentImages == m_smallImages.get();
    std::map<std::wstring, int>& known = small ? m_smallTypeIcons : m_largeTypeIcons;
    // Index 0 is each list's general icon, so a stored 0 counts as not found and the type is
    // looked up again.
    if (auto it = known.find(key); it != known.end() && it->second != 0) return it->second;
    const int index = m_currentImages->Add(thumbs_detail::FileTypeIcon(wxString(extension), small ? 16 : 32));
    known[key] = index;
    return index;
}

// The size is reported even when no thumbnail is found, and stays 0,0 if the file cannot be
// opened. An invalid bitmap means there is no thumbnail.
wxBitmap CThumbsListCtrl::GetExifThumbnailBitmap(const std::wstring& path, wxSize* pictureSize) const {
    if (pictureSize != nullptr) *pictureSize = wxSize(0, 0);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(platform::WideToUtf8(path).c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return {};
    const JpegImageSize size = ReadJpegImageSize(file.get());
    if (pictureSize != nullptr)
        *pictureSize = wxSize(static_cast<int>(size.width), static_cast<int>(size.height));
    ExifThumbnailInfo info;
    // The width is a divisor below, so zero has to be turned away here.
    if (!ReadExifThumbnail(file.get(), &info) || info.width == 0 || !info.bitmap.IsValid()) return {};
    // Fitted into the card by its own proportions, centred on white.
    const float ratio = static_cast<float>(info.height) / static_cast<float>(info.width);
    int w = kThumbWidth, h = kThumbHeight, x = 0, y = 0;
    // A thumbnail taller in proportion than the card is limited by height, any other by width. On
    // a 100x100 card, a 160x120 thumbnail has ratio 0.75, so h = 75 and y = 12.
    if (ratio > static_cast<float>(kThumbHeight) / static_cast<float>(kThumbWidth)) {
        w = static_cast<int>(static_cast<float>(kThumbHeight) / ratio);
        x = (kThumbWidth - w) / 2;
    } else {
        h = static_cast<int>(ratio * static_cast<float>(kThumbWidth));
        y = (kThumbHeight - h) / 2;
    }
    wxBitmap card(kThumbWidth, kThumbHeight, 24);
    wxMemoryDC dc(card);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // An extremely narrow or flat thumbnail can round down to zero pixels; the card then stays
    // white.
    if (w > 0 && h > 0) DrawPicture(dc, info.bitmap, wxRect(x, y, w, h), true);
    // The card is released from the DC before it is handed out, as a bitmap should not be used
    // elsewhere while selected.
    dc.SelectObject(wxNullBitmap);
    return card;
}
