/*
 * Draws the program's envelope icon in memory and builds the About box around it, with fixed
 * positions and texts looked up by key when the box is made. The controls belong to the dialog,
 * which deletes them with itself.
 */
#include "ui/about_dialog.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ui/ui_text.h"

using vt_ui::KeyText;

wxIcon ProgramIcon() {
    wxBitmap bmp(32, 32, 32);
    {
        // The inner block ends the drawing context, which releases the bitmap before the icon is
        // copied from it.
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(wxColour(40, 90, 160)));
        dc.Clear();
        dc.SetPen(wxPen(wxColour(255, 255, 255), 2));
        dc.SetBrush(wxBrush(wxColour(235, 240, 250)));
        dc.DrawRectangle(4, 8, 24, 16);
        // The two flap lines start at the envelope's upper corners and meet at (16, 18).
        dc.DrawLine(4, 8, 16, 18);
        dc.DrawLine(28, 8, 16, 18);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    return icon;
}

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString(KeyText(L"APP_NAME")), wxDefaultPosition, wxSize(420, 190)) {
    const wxIcon icon = ProgramIcon();
    new wxStaticBitmap(this, wxID_ANY, wxBitmap(icon), wxPoint(16, 16), wxSize(32, 32));
    new wxStaticText(this, kIdProductLine, wxString(KeyText(L"APP_NAME") + L" " + KeyText(L"APP_VER")),
                     wxPoint(64, 16), wxSize(330, 20));
    new wxStaticText(this, kIdRightsNotice, wxString(KeyText(L"MSG_COPYRIGHT")), wxPoint(64, 44), wxSize(330, 20));
    new wxStaticText(this, kIdRightsNotice2, wxString(KeyText(L"MSG_COPYRIGHT2")), wxPoint(64, 68), wxSize(330, 20));
    // The stock button: its text comes in the system's language.
    auto* ok = new wxButton(this, wxID_OK, wxEmptyString, wxPoint(310, 110), wxSize(90, 32));
    ok->SetDefault();
}
