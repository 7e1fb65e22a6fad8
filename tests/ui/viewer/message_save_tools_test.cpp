// Saving a message through the real writers and renderer, checked with
// outside readers (Python's email parser, msgconvert, pdftotext).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "mail_engine/records.h"
#include "gui_helpers.h"
#include "test_support.h"
#include "ui/message_save.h"

namespace {

namespace fs = std::filesystem;
using namespace vt_ui;

// Builds the message in memory with a non-ASCII subject, both body forms, one inline picture and
// one ordinary attachment, so one sample exercises each of these in all four formats.
tallowgate::PstMessage Sample() {
    tallowgate::PstMessage m;
    m.subject = "Quarterly figures \xc3\xa9t\xc3\xa9";
    m.senderName = "Ann Lee";
    m.senderAddress = "ann@example.org";
    m.senderSmtpAddress = "ann@example.org";
    m.displayTo = "Bob";
    tallowgate::PstRecipient r;
    r.displayName = "Bob";
    r.emailAddress = "bob@example.org";
    r.smtpAddress = "bob@example.org";
    m.recipients.push_back(r);
    m.deliveryTime = 133000000000000000ull;
    // The "cid:logo1" link finds its picture through the contentId "logo1" set below. The two must
    // stay equal, or the HTML save has no picture to put into the page's folder.
    m.htmlBody = "<html><body><p>Figures attached.</p><img src=\"cid:logo1\"></body></html>";
    m.plainBody = "Figures attached.";
    tallowgate::XfaAttachment logo;
    logo.fileName = "logo.gif";
    logo.mimeType = "image/gif";
    logo.contentId = "logo1";
    logo.isInline = true;
    // The length is given because the data contains zero bytes. Without it the string would end at
    // the first one, after 7 of the 43 bytes.
    logo.data = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                            "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 43);
    m.attachments.push_back(logo);
    tallowgate::XfaAttachment sheet;
    sheet.fileName = "figures.csv";
    sheet.mimeType = "text/csv";
    sheet.data = "a,b\n1,2\n";
    m.attachments.push_back(sheet);
    return m;
}

// Every call fills in a fresh sample and succeeds, so each SaveMessage call gets the same input.
MessageReader Reader() {
    return [](tallowgate::PstMessage& m, std::string&) {
        m = Sample();
        return true;
    };
}

using vt_gui::Shell;

// The order of the members matters: dir has to exist before the two variables are built from it,
// and it is destroyed after they are.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", (dir / "tmp").string()};
    vt_test::ScopedEnv data{"XDG_DATA_HOME", dir.path().string()};
    // TMPDIR already points at this folder, so it has to be created before anything asks for a
    // temporary file.
    Isolated() { fs::create_directories(dir / "tmp"); }
};

TEST(MessageSaveTools, EachFormatReadsBackWithAnOutsideReader) {
    Isolated env;
    std::string error;
    const fs::path eml = env.dir / "letter.eml";
    ASSERT_TRUE(SaveMessage(SaveType::Eml, Reader(), eml.wstring(), error)) << error;
    // Python decodes the encoded subject header and lists the file names of the parts. The path
    // goes in as an argument, which keeps it out of the Python source.
    const std::string parsed = Shell("python3 -c \"import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
                                   "print(str(email.header.make_header(email.header.decode_header(m['Subject'])))); "
                                   "print([p.get_filename() for p in m.walk() if p.get_filename()])\" '" + eml.string() + "'");
    EXPECT_NE(parsed.find("Quarterly figures \xc3\xa9t\xc3\xa9"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("figures.csv"), std::string::npos) << parsed;

    const fs::path msg = env.dir / "letter.msg";
    ASSERT_TRUE(SaveMessage(SaveType::Msg, Reader(), msg.wstring(), error)) << error;
    // Running inside the test folder lets both file names stay relative, and out.eml lands where
    // the next line reads it.
    const std::string converted = Shell("cd '" + env.dir.path().string() + "' && msgconvert --outfile out.eml letter.msg");
    EXPECT_NE(vt_test::ReadFile(env.dir / "out.eml").find("Quarterly figures"), std::string::npos) << converted;

    const fs::path pdf = env.dir / "letter.pdf";
    ASSERT_TRUE(SaveMessage(SaveType::Pdf, Reader(), pdf.wstring(), error)) << error;
    // The final "-" makes pdftotext write to standard output, which Shell returns.
    EXPECT_NE(Shell("pdftotext '" + pdf.string() + "' -").find("Quarterly figures"), std::string::npos);

    const fs::path html = env.dir / "letter.html";
    ASSERT_TRUE(SaveMessage(SaveType::Html, Reader(), html.wstring(), error)) << error;
    const std::string page = vt_test::ReadFile(html);
    EXPECT_NE(page.find("Quarterly figures"), std::string::npos);
    // The inline picture went into the page's own folder, and its link with it.
    EXPECT_TRUE(fs::exists(env.dir / "letter_files"));
    // The new link must be there and the old one gone. Either check alone would pass a page with
    // only some of its links rewritten.
    EXPECT_NE(page.find("letter_files/"), std::string::npos);
    EXPECT_EQ(page.find("\"assets/"), std::string::npos);
    // The temporary EML files are gone.
    std::size_t left = 0;
    // The search goes into subfolders because a temporary EML path has a private folder of its own
    // as its parent.
    for (auto& e : fs::recursive_directory_iterator(env.dir / "tmp")) left += e.path().extension() == ".eml";
    EXPECT_EQ(left, 0u);
}

TEST(MessageSaveTools, ReadFailureReportsAndWritesNothing) {
    Isolated env;
    MessageReader failing = [](tallowgate::PstMessage&, std::string& e) {
        // The two non-ASCII bytes check that the reader's text reaches the caller unchanged.
        e = "Cannot read message: node \xc3\xa9 missing.";
        return false;
    };
    // A failed read must end the save before the target is created, whichever writer would have
    // followed. Each type has its own output name, so a file left by one cannot be taken for
    // another's.
    for (SaveType type : {SaveType::Eml, SaveType::Msg, SaveType::Pdf, SaveType::Html}) {
        std::string error;
        const fs::path out = env.dir / (std::string("out") + std::to_string(static_cast<int>(type)));
        EXPECT_FALSE(SaveMessage(type, failing, out.wstring(), error));
        EXPECT_EQ(error, "Cannot read message: node \xc3\xa9 missing.");
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
