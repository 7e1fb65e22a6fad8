// Text drawing (FreeType).

#include "platform_imaging/ximage.h"

// Null is ignored; otherwise the whole structure is reset before the defaults go in.
void CxImage::InitTextInfo(CxTextInfo* txt) {
    if (!txt) return;
    *txt = CxTextInfo{};
    txt->lfont.lfHeight = -12;
    txt->lfont.lfWeight = 400;
    txt->lfont.lfFaceName = L"DejaVu Sans";
    txt->b_opacity = 0.0f;
}

bool CxImage::DrawStringEx(void*, std::int32_t, std::int32_t, CxTextInfo*, bool) {
    m_lastError = "DrawStringEx: text drawing not available";
    return false;
}

// Zeroes the requested sizes before reporting failure, so a caller that ignores the result still
// reads defined values.
bool CxImage::MeasureText(const CxLogFont&, std::wstring_view, std::int32_t* cx, std::int32_t* cy) {
    if (cx) *cx = 0;
    if (cy) *cy = 0;
    return false;
}
