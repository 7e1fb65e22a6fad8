// The message list as a user scrolls it: the column titles stay over their
// columns, measured on the screen.

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_archive_helpers.h"
#include "gui_helpers.h"
#include "test_support.h"
#include "ui/main_dialog.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"

namespace {

struct Span {
    int left, right;  // screen x of two neighbouring column lines
};

// The x positions (screen) of the one-pixel vertical lines in a band of the
// screenshot: a pixel darker than both its neighbours on most rows of the
// band. Text strokes are shorter than the band and do not count.
std::vector<int> VerticalLines(const wxImage& shot, int x0, int x1, int y0, int y1) {
    std::vector<int> out;
    auto grey = [&](int x, int y) { return (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y)) / 3; };
    for (int x = std::max(1, x0); x < std::min(shot.GetWidth() - 1, x1); ++x) {
        int hits = 0;
        for (int y = y0; y < y1; ++y) {
            const int v = grey(x, y);
            hits += v + 20 <= grey(x - 1, y) && v + 20 <= grey(x + 1, y);
        }
        if (hits * 10 >= (y1 - y0) * 8) out.push_back(x);
    }
    return out;
}

std::vector<Span> SpansOf(const std::vector<int>& lines) {
    std::vector<Span> out;
    for (std::size_t i = 1; i < lines.size(); ++i) out.push_back({lines[i - 1], lines[i]});
    return out;
}

std::string Text(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}

struct ListWindow {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    CVellumtideDlg* dlg = nullptr;

    ListWindow() {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        const std::filesystem::path previews = dir / "previews";
        CVellumtideDlg::SetArchiveFactory([previews] {
            return std::make_unique<vt_fake::FakeArchive>(
                std::vector<vt_fake::FakeFolder>{{-1, L"Top of Personal Folders", 0}, {0, L"Inbox", 170}}, previews);
        });
        dlg = vt_gui::ShowMainWindow(1280, 800);
        EXPECT_TRUE(vt_gui::OpenAndWaitForRows(dlg, L"/archives/mail.pst"));
        EXPECT_GE(List()->RowCount(), 100);
    }
    ~ListWindow() {
        dlg->Close(true);
        vt_gui::Pump(50);
        CVellumtideDlg::SetArchiveFactory({});
    }
    CThumbsListCtrl* List() const { return dlg->MessageList(); }

    // The header's column lines and the rows' column lines, both in screen
    // x, from a screenshot of the whole screen.
    void Measure(const std::string& shotName, std::vector<int>& header, std::vector<int>& rows) {
        vt_gui::Pump(400);
        const std::string file = vt_gui::ShotPath(shotName);
        ASSERT_TRUE(vt_gui::Screenshot(file));
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        wxImage shot;
        ASSERT_TRUE(shot.LoadFile(file, wxBITMAP_TYPE_PNG));
        wxWindow* head = List()->HeaderWindow();
        wxWindow* body = List()->RowsWindow();
        ASSERT_TRUE(head != nullptr && body != nullptr);
        const wxRect h = head->GetScreenRect();
        const wxRect b = body->GetScreenRect();
        // The rows below the selected one, as far as they show.
        wxRect first, last;
        List()->GetItemRect(3, first);
        List()->GetItemRect(8, last);
        const int rowsTop = List()->ClientToScreen(first.GetTopLeft()).y;
        const int rowsBottom = std::min(List()->ClientToScreen(last.GetBottomLeft()).y, b.GetBottom() - 2);
        // The outer pixels of the areas belong to their borders.
        const int x0 = std::max(h.x, b.x) + 3, x1 = std::min(h.GetRight(), b.GetRight()) - 3;
        header = VerticalLines(shot, x0, x1, h.y + 6, h.GetBottom() - 3);
        rows = VerticalLines(shot, x0, x1, rowsTop + 2, rowsBottom - 2);
    }

    // Every title's box lies over its column: the same lines, within the
    // pixel that the header's frame takes. Adds the lines compared.
    void ExpectHeaderOverColumns(const std::string& shotName, int& compared) {
        std::vector<int> header, rows;
        Measure(shotName, header, rows);
        SCOPED_TRACE("header lines " + Text(header) + "| row lines " + Text(rows) + "| " + shotName);
        ASSERT_EQ(header.size(), rows.size());
        compared += static_cast<int>(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(header[i], rows[i], 2) << "line " << i;
        const auto heads = SpansOf(header), cells = SpansOf(rows);
        for (std::size_t i = 0; i < heads.size(); ++i) {
            EXPECT_NEAR(heads[i].left, cells[i].left, 2);
            EXPECT_NEAR(heads[i].right, cells[i].right, 2);
        }
        // The rows' lines are where the list puts its columns.
        int scroll = 0, unit = 0;
        List()->GetViewStart(&scroll, nullptr);
        List()->GetScrollPixelsPerUnit(&unit, nullptr);
        const int origin = List()->RowsWindow()->GetScreenPosition().x - scroll * unit;
        int edge = origin;
        std::vector<int> expected;
        for (int c = 0; c < List()->GetColumnCount(); ++c) {
            edge += List()->GetColumnWidth(c);
            expected.push_back(edge);
        }
        for (int x : rows) {
            bool near = false;
            for (int e : expected) near |= std::abs(x - e) <= 2;
            EXPECT_TRUE(near) << "row line at " << x << " is no column edge";
        }
    }
};

// A 170-message folder, a row clicked, then the horizontal wheel (X buttons
// 6 and 7), the keyboard and the scroll bar; the window at several sizes.
TEST(MessageListGui, HeaderScrollsWithTheRowsAtEverySize) {
    ListWindow w;
    struct Size {
        int width, height, tree;
    };
    const Size sizes[] = {{1200, 520, 600}, {1280, 800, 420}, {1280, 1000, 900}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " tree " + std::to_string(s.tree));
        const std::string tag = std::to_string(s.width) + "x" + std::to_string(s.height);
        int compared = 0;
        w.dlg->SetSize(0, 0, s.width, s.height);
        vt_gui::Pump(200);
        w.dlg->Viewer()->BeginSplitterDrag(5 + w.dlg->Viewer()->TreeWidth());
        w.dlg->Viewer()->DragSplitter(5 + s.tree);
        w.dlg->Viewer()->EndSplitterDrag();
        vt_gui::Pump(200);
        // Back at the left edge first.
        w.List()->Scroll(0, -1);
        vt_gui::Pump(100);

        wxRect cell;
        w.List()->GetSubItemRect(2, 0, cell);
        const wxPoint row = w.List()->ClientToScreen(cell.GetPosition() + wxPoint(40, cell.height / 2));
        ASSERT_TRUE(vt_gui::PressButtonAt(row.x, row.y, 1, 1));
        ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.List()->GetItemState(2, wxLIST_STATE_SELECTED) != 0; }, 3000));
        w.ExpectHeaderOverColumns("header_" + tag + "_start.png", compared);

        ASSERT_TRUE(vt_gui::PressButtonAt(row.x, row.y, 7, 15));
        int scroll = 0;
        w.List()->GetViewStart(&scroll, nullptr);
        EXPECT_GT(scroll, 0);
        w.ExpectHeaderOverColumns("header_" + tag + "_wheel_right.png", compared);

        ASSERT_TRUE(vt_gui::PressButtonAt(row.x, row.y, 6, 4));
        w.ExpectHeaderOverColumns("header_" + tag + "_wheel_left.png", compared);

        // Dragging the scroll bar's thumb most of the way right.
        const wxRect list = w.List()->GetScreenRect();
        const int barY = list.GetBottom() - 6;
        wxUIActionSimulator sim;
        sim.MouseMove(list.x + 30, barY);
        vt_gui::Pump(50);
        sim.MouseDown();
        vt_gui::Pump(50);
        sim.MouseMove(list.x + list.width * 3 / 4, barY);
        vt_gui::Pump(50);
        sim.MouseUp();
        w.ExpectHeaderOverColumns("header_" + tag + "_bar.png", compared);
        EXPECT_GT(compared, 0);  // column edges were in view to compare
    }
}

}  // namespace
