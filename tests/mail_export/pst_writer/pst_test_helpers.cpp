/*
 * Builds small archives for the tests, decodes sample dumps from hex and runs the writer program
 * as a separate process. A test either fills a file through NdbWriter directly or has a JSON
 * manifest merged with a seed file by the program. Trouble is recorded as a test failure instead
 * of being thrown to the caller, so a test goes on after a failed helper unless it checks for that
 * itself. The sample dumps at the end are plain hex text and become bytes only through FromHex.
 */
#include "pst_test_helpers.h"

#include "platform/process.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace pst_test {

// Creates or empties the file, lets fill add blocks and nodes, then finishes it. An exception from
// any of these steps becomes a test failure, so ids that fill was to hand out may still have their
// starting values afterwards. The failed ASSERT leaves only this function, not the test.
void WriteNdbFile(const std::filesystem::path& path, pstwriter::Crypt crypt,
                  const std::function<void(pstwriter::NdbWriter&)>& fill) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The writer and the output file live inside this block, so both are destroyed before the
    // descriptor is closed, after an exception as well.
    try {
        pstwriter::OutputFile out(fd, path.string());
        pstwriter::NdbWriter writer(out, pstwriter::FreshCounters(crypt));
        fill(writer);
        writer.Finish();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "writing failed: " << e.what();
    }
    ::close(fd);
}

// Characters that are not hex digits are skipped, so dumps may contain blanks. Digits are taken in
// pairs, "EC00" giving 0xEC and 0x00, and an odd last digit is dropped.
pstwriter::Bytes FromHex(const std::string& hex) {
    pstwriter::Bytes out;
    std::string digits;
    for (char c : hex) {
        // The cast is needed because isxdigit is undefined for negative values other than EOF.
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A program that cannot be run is a test failure and gives a default result. A nonzero exit code
// or a timeout is only reported, so tests can expect either.
WriterRun RunWriter(const std::vector<std::string>& args, unsigned timeoutMs) {
    platform::ProcessRequest request;
    request.argv.push_back(std::filesystem::path(VT_PST_WRITER_EXE).wstring());
    // Going through path converts the text to wide characters; options such as "--out" pass
    // unchanged.
    for (const std::string& a : args) request.argv.push_back(std::filesystem::path(a).wstring());
    request.mergeStdout = true;
    request.outputLimit = 0;
    request.timeoutMs = timeoutMs;
    platform::ProcessRunResult result;
    std::string error;
    WriterRun run;
    if (!platform::RunProcess(request, result, error)) {
        ADD_FAILURE() << error;
        return run;
    }
    run.exitCode = static_cast<int>(result.exitCode);
    run.timedOut = result.timedOut;
    run.output = result.output;
    return run;
}

// The manifest is written beside the output under its full name plus ".json", so merges with
// different outputs do not overwrite each other's manifests.
void Merge(const std::string& manifest, const std::filesystem::path& seed, const std::filesystem::path& out) {
    const std::filesystem::path m = out.string() + ".json";
    vt_test::WriteFile(m, manifest);
    const WriterRun run = RunWriter({"--manifest", m.string(), "--seed", seed.string(), "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

// The texts are pasted in without escaping, so subject must not contain quotes, backslashes or
// control characters. The attachments are ready JSON objects with commas between them; an empty
// string gives an empty list.
std::string ManifestMessage(const std::string& subject, bool read, const std::string& attachments) {
    return "{\"subject\":\"" + subject + "\",\"bodyPlain\":\"body of " + subject +
           "\",\"from\":{\"name\":\"Ann\",\"email\":\"ann@example.org\"},\"recipients\":[{\"name\":\"Bob\","
           "\"email\":\"bob@example.org\",\"type\":\"to\"}],\"date\":\"2023-05-06T07:08:09Z\",\"read\":" +
           (read ? "true" : "false") + ",\"attachments\":[" + attachments + "]}";
}

// From the format description's sample dumps.
const char* const kSampleHeaderHex =
    "2142444E0EA99A37534D1700130001015C070000D07B990B040000000100000054020000000000004500000000040000"
    "000400000404000000400000020001000404000000040000000400000080000000040000000400000004000000040000"
    "040400000404000004040000000400000004000000040000000400000004000000040000000400000004000000040000"
    "0004000000040000000400000004000000040000000400000F04000000000000000000000000000000249F0000000000"
    "00449B000000000040F212000000000000000000000000004B0200000000000000529000000000005302000000000000"
    "000A9000000000000200000000000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF800100003414000000000000D683D21F";

// The first two bytes put the item map at 0xEC. It lists 8 items, and item 1, the user root, is
// the 8-byte tree header at 0x0C.
const char* const kSampleStoreHeapHex =
    "EC00ECBC2000000000000000B502060040000000340E0201A0000000380E030000000000F90F02016000000001301F00"
    "80000000DF35030089000000E0350201C0000000E335020100010000E7350201E000000033660B0001000000FA660300"
    "0D000E00FF67030000000000229DB50ADCD9944385DE90AEB07D127055004E00490043004F0044004500310001000000"
    "F55EF6669569CC4C83D1D873989902850100000000000000229DB50ADCD9944385DE90AEB07D12702280000000000000"
    "229DB50ADCD9944385DE90AEB07D12704280000000000000229DB50ADCD9944385DE90AEB07D12706280000008000000"
    "0C0014006C007C008C00A400BC00D400EC00";

// The item map starts at 0x1BC and lists 7 items. Item 4 runs from 0xAA to 0x14F, 165 bytes, which
// is three rows of 55.
const char* const kSampleHierarchyHex =
    "BC01EC7C4000000000000000B5040400600000007C0D34003400350037002000000080000000000000000201300E1400"
    "04061400330E180008070201340E200004080300380E240004091F00013008000402030002360C000403030003361000"
    "04040B000A36340001051F0013362800040A030035662C00040B030036663000040C0300F267000004000300F3670400"
    "0401232200000200000022800000000000004280000001000000228000000E000000A000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000001FC004280000006000000C0000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000FC00232200000B000000"
    "E00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000FC0054"
    "006F00700020006F006600200050006500720073006F006E0061006C00200046006F006C006400650072007300530065"
    "006100720063006800200052006F006F0074005300500041004D002000530065006100720063006800200046006F006C"
    "006400650072002000320000070000000C0014009200AA004F017D019301BB01";

}  // namespace pst_test
