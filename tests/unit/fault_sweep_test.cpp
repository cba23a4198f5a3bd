// Fault sweeps through the platform seam: a representative export fails at
// its first call of a kind, then at its second, and so on until a run goes
// through without the fault firing; once with only that call failing and
// once with every call from it on failing, with every code the platform
// gives there, for each way of ending. After each run: the code and message
// the host got, that nothing is held open or allocated, that no file with
// data was deleted, that what is left is what was appended, that a handle
// export open beside it all the while ends whole, and that the same loaded
// library then exports again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "conversion/tabtomif_api.h"
#include "tests/support/export_fixture.h"
#include "tests/support/process_usage.h"
#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include "tests/support/gdal_reader.h"
#endif

namespace pointwright::testing {
namespace {

using Call = FaultPlatform::Call;
using WriteFault = FaultPlatform::WriteFault;

// Enough points that each file fills its 64 KiB buffer a few times.
constexpr int kPoints = 3000;
const std::vector<std::string> kColumns = {"Depth (m)", "Grade", "Azimuth", "Note"};

std::vector<double> ValuesOf(int i) { return {i * 0.1, 1.0 / (i + 1), -1.0 * i, i / 3.0}; }

struct EndMode {
    std::uint8_t commit;
    std::uint8_t remove;
};
constexpr EndMode kEndModes[] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};

// A way for the chosen call to fail, and the code the host then gets; 0
// where the library gets over it.
struct Variant {
    WriteFault write;
    int code;
    int hostCode;
};
constexpr Variant kNoCode[] = {{WriteFault::Error, 0, 0}};
constexpr Variant kCodes[] = {
    {WriteFault::Error, 3, 3},   {WriteFault::Error, 4, 4},     {WriteFault::Error, 5, 5},
    {WriteFault::Error, 32, 32}, {WriteFault::Error, 112, 112},
};
constexpr Variant kWrites[] = {
    {WriteFault::Error, 3, 3},
    {WriteFault::Error, 4, 4},
    {WriteFault::Error, 5, 5},
    {WriteFault::Error, 32, 32},
    {WriteFault::Error, 112, 112},
    {WriteFault::PartialThenError, 112, 112},
    // Taken up by writing the rest again.
    {WriteFault::Short, 0, 0},
    // Nothing taken and no error: a full disk, not a retry.
    {WriteFault::NoProgress, 0, 112},
};
constexpr Variant kAnyCall[] = {
    {WriteFault::Error, 3, 3},     {WriteFault::Error, 4, 4},
    {WriteFault::Error, 5, 5},     {WriteFault::Error, 32, 32},
    {WriteFault::Error, 112, 112}, {WriteFault::PartialThenError, 112, 112},
};

struct SweepCase {
    const char *name;
    Call call;
    bool anyCall;
    const Variant *variants;
    std::size_t variantCount;
};

template <std::size_t N>
constexpr SweepCase Case(const char *name, Call call, const Variant (&variants)[N],
                         bool anyCall = false) {
    return SweepCase{name, call, anyCall, variants, N};
}

const SweepCase kCases[] = {
    Case("FolderTest", Call::DirectoryExists, kNoCode),
    Case("FolderCreation", Call::CreateDirectory, kNoCode),
    Case("Create", Call::Create, kCodes),
    Case("Write", Call::Write, kWrites),
    Case("Close", Call::Close, kCodes),
    Case("Delete", Call::Delete, kNoCode),
    Case("Identify", Call::Identify, kNoCode),
    Case("ConverterLoad", Call::Load, kNoCode),
    Case("ConverterEntry", Call::FindSymbol, kNoCode),
    Case("ConverterCall", Call::Convert, kNoCode),
    // Every call of every kind counted together: the machine fails at the
    // nth call and stays failed.
    Case("AnyCall", Call::Create, kAnyCall, true),
};

void PrintTo(const SweepCase &c, std::ostream *out) { *out << c.name; }

std::string EndText(EndMode mode) {
    return " end (" + std::to_string(mode.commit) + ", " + std::to_string(mode.remove) + ")";
}
std::string EndText(bool commit) { return commit ? " commit" : " rollback"; }

// The runs a sweep made at each fault, and those it made again.
struct SweepCount {
    int fresh = 0, repeated = 0;
};

// Sweeps one case: each of its variants, failing once and failing from
// then on, under each way of ending, at the first call, the second and on
// until a run goes through without the fault firing. run(fault, end) makes
// one export and returns what it saw, with the handles and bytes held
// before and after; check(variant, persistent, nth, end, run) checks it
// and says whether the fault fired. Stops at the first failure.
template <class End, std::size_t N, class RunFn, class CheckFn>
void Sweep(const SweepCase &c, const End (&ends)[N], RunFn run, CheckFn check, SweepCount &count) {
    for (std::size_t v = 0; v < c.variantCount; ++v) {
        const Variant &variant = c.variants[v];
        for (const bool persistent : {false, true}) {
            // Every call of every kind, failed alone, is already the
            // transient sweep of its own kind.
            if (c.anyCall && !persistent) continue;
            for (const End end : ends) {
                for (int nth = 1;; ++nth) {
                    ASSERT_LT(nth, 1000) << "the export never stops calling";
                    SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(variant.code) +
                                 " fault " + std::to_string(static_cast<int>(variant.write)) +
                                 (persistent ? " persistent" : " transient") + EndText(end) +
                                 " call " + std::to_string(nth));
                    FaultPlatform::Fault fault;
                    fault.call = c.call;
                    fault.anyCall = c.anyCall;
                    fault.nth = nth;
                    fault.persistent = persistent;
                    fault.code = variant.code;
                    fault.write = variant.write;
                    auto outcome = run(fault, end);
                    ++count.fresh;
                    if (outcome.allocatedAfter != outcome.allocatedBefore ||
                        outcome.handlesAfter != outcome.handlesBefore) {
                        // The first pass through a path can fill a cache of
                        // the run time (the dynamic loader's, the C
                        // library's); a leak grows again on the same path.
                        outcome = run(fault, end);
                        ++count.repeated;
                    }
                    const bool fired = check(variant, persistent, nth, end, outcome);
                    if (::testing::Test::HasFailure()) return;
                    if (!fired) break;
                }
            }
        }
    }
}

const char *MessageOf(int code) {
    switch (code) {
        case 0:
            return "";
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 32:
            return "I/O error 32";
        case 103:
            return "I/O error 103";
        case 112:
            return "I/O error 112";
        case 126:
            return "Converter library " POINTWRIGHT_CONVERTER_FILE " not found";
        case 127:
            return "Converter entry Tab_To_Mif not found";
    }
    return "(not a code of this sweep)";
}

// What one run of the host gave, kept without allocating so that the heap
// can be compared before and after.
struct Outcome {
    int begin = 0;
    int append = 0;  // the first failing Append's code
    int appended = 0;
    int end = 0;
    char message[3][64] = {};  // after Begin, the failing Append, End
    // Faults fired by the end of each step.
    int firedInit = 0, firedBegin = 0, firedAppend = 0, firedEnd = 0;
    int openAfterEnd = 0;
    int deletions = 0;
    int deletionsWithoutTable = 0;
    bool converterBound = false;
    bool converterFound = false;
    // A handle export open beside the faulted one from before Begin to
    // after End, and whether its pair then held exactly what it was given.
    int bystanderOpen = -1, bystanderWrites = -1, bystanderClose = -1;
    bool bystanderWhole = false;
    // The export that follows in the same loaded library, with no fault.
    int againBegin = -1, againAppend = -1, againEnd = -1;
    int handlesBefore = 0, handlesAfter = 0;
    std::int64_t allocatedBefore = 0, allocatedAfter = 0;
};

void KeepMessage(char (&out)[64]) { ExportToMapInfoLastError(out, sizeof out); }

// The pair of a clean run, and where each record ends in it.
struct Reference {
    std::string mif, mid;
    std::vector<std::size_t> mifEnd, midEnd;  // [k]: length holding k records

    std::string Mif(int records) const { return mif.substr(0, mifEnd[records]); }
    std::string Mid(int records) const { return mid.substr(0, midEnd[records]); }
};

bool IsPrefix(const std::string &text, const std::string &of) {
    return text.size() <= of.size() && of.compare(0, text.size(), text) == 0;
}

class FaultSweep : public ExportTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        // Each run loads the library itself, with its own platform.
        LibraryFinalize(false);
        loaded_ = false;
        target_ = "new" + std::string(1, kSeparator) + "sub" + std::string(1, kSeparator) + "w";
        if (reference_.mif.empty()) MakeReference();
    }

    std::string Target(const char *extension) const { return Path(target_ + extension); }

    void MakeReference() {
        ResetFolder();
        FaultPlatform os;
        os.converterFile = kRecordingConverter;
        const Outcome run = RunOnce(os, FaultPlatform::Fault{}, {1, 0});
        ASSERT_EQ(run.end, 0);
        reference_.mif = ReadFileBytes(Target(".mif"));
        reference_.mid = ReadFileBytes(Target(".mid"));
        const std::size_t data = reference_.mif.find("\r\nData\r\n");
        ASSERT_NE(data, std::string::npos);
        std::size_t at = data + 8;
        reference_.mifEnd.push_back(at);
        while (at < reference_.mif.size()) {
            at = reference_.mif.find("\r\n", reference_.mif.find("\r\n", at) + 2) + 2;
            reference_.mifEnd.push_back(at);
        }
        reference_.midEnd.push_back(0);
        for (at = 0; at < reference_.mid.size();) {
            at = reference_.mid.find("\r\n", at) + 2;
            reference_.midEnd.push_back(at);
        }
        ASSERT_EQ(reference_.mifEnd.size(), kPoints + 1u);
        ASSERT_EQ(reference_.midEnd.size(), kPoints + 1u);
        // Each file flushes its buffer more than once before it is closed.
        ASSERT_GT(reference_.mif.size(), 2 * 65536u);
        ASSERT_GT(reference_.mid.size(), 2 * 65536u);
    }

    // Loads the library with the fault armed, runs the export as a careful
    // host does (it stops appending at the first error and always ends),
    // then a second export with the fault off, and unloads.
    Outcome RunOnce(FaultPlatform &os, const FaultPlatform::Fault &fault, EndMode mode) {
        const std::string mif = Target(".txt");
        const std::string again = Path("again");
        std::vector<const char *> names;
        for (const std::string &name : kColumns) names.push_back(name.c_str());
        const char *againNames[] = {"A", "B"};
        const std::string bystander = Path("bystander");

        Outcome run;
        run.handlesBefore = OpenHandleCount();
        run.allocatedBefore = AllocatedBytes();
        os.Arm(fault);
        LibraryInitialize(os);
        run.firedInit = os.Fired();
        // Its calls go unfaulted; the first records stay in its buffers, so
        // it makes no call until the faulted export has ended.
        const TColumn bystanderColumns[] = {{"Name", PW_COLUMN_CHAR, 8},
                                            {"N", PW_COLUMN_INTEGER, 0}};
        const double bystanderNumbers[] = {0, 42};
        const char *const bystanderTexts[] = {"kept", nullptr};
        const TMapPoint bystanderPoint{1, 2};
        TExport *beside = nullptr;
        os.paused = true;
        run.bystanderOpen = ExportToMapInfoOpen(bystander.c_str(), bystanderColumns, 2, &beside);
        run.bystanderWrites = ExportToMapInfoWrite(beside, &bystanderPoint, 0, bystanderNumbers,
                                                   bystanderTexts);
        os.paused = false;
        run.begin = ExportToMapInfoBegin(mif.c_str(), names.data(), 4);
        KeepMessage(run.message[0]);
        run.firedBegin = os.Fired();
        if (run.begin == 0) {
            for (int i = 0; i < kPoints; ++i) {
                const TMapPoint point{100 + i / 1000.0, 30 - i / 7.0};
                const std::vector<double> values = ValuesOf(i);
                const int code = ExportToMapInfoAppend(&point, i * 977u, values.data(), 4);
                if (code != 0) {
                    run.append = code;
                    KeepMessage(run.message[1]);
                    break;
                }
                ++run.appended;
            }
        }
        run.firedAppend = os.Fired();
        run.end = ExportToMapInfoEnd(mode.commit, mode.remove);
        KeepMessage(run.message[2]);
        run.firedEnd = os.Fired();
        run.openAfterEnd = os.OpenFiles();
        run.deletions = os.deletions;
        run.deletionsWithoutTable = os.deletionsWithoutTable;
        run.converterBound = conversion::Converter().ConverterLoaded;
        run.converterFound = conversion::Converter().ConverterHandle != nullptr;

        os.Disarm();
        if (run.bystanderWrites == 0) {
            run.bystanderWrites = ExportToMapInfoWrite(beside, &bystanderPoint, 0,
                                                       bystanderNumbers, bystanderTexts);
        }
        run.bystanderClose = ExportToMapInfoClose(beside, 1, 0);
        run.bystanderWhole =
            ReadFileBytes(bystander + ".mid") == "\"kept\",42\r\n\"kept\",42\r\n";
        run.againBegin = ExportToMapInfoBegin(again.c_str(), againNames, 2);
        run.againAppend = 0;
        for (int i = 0; i < 3 && run.againAppend == 0; ++i) {
            const TMapPoint point{1.0 + i, 2.0};
            const double values[] = {i + 0.5, -1.0};
            run.againAppend = ExportToMapInfoAppend(&point, 255, values, 2);
        }
        run.againEnd = ExportToMapInfoEnd(1, 1);
        LibraryFinalize(false);
        run.allocatedAfter = AllocatedBytes();
        run.handlesAfter = OpenHandleCount();
        return run;
    }

    Outcome RunFresh(const FaultPlatform::Fault &fault, EndMode mode) {
        ResetFolder();
        FaultPlatform os;
        os.converterFile = kRecordingConverter;
        return RunOnce(os, fault, mode);
    }

    // The codes the host must get for the fault, from where it first fired.
    void ExpectCodes(const SweepCase &c, const Variant &v, bool persistent, int nth, EndMode mode,
                     const Outcome &run) {
        int begin = 0, append = 0, end = 0;
        const bool inBegin = run.firedBegin > run.firedInit;
        const bool inAppend = run.firedAppend > run.firedBegin;
        switch (c.call) {
            case Call::DirectoryExists:
            case Call::Delete:
                break;
            case Call::CreateDirectory:
                // The folder is missing, which the creation of the .mif shows.
                begin = inBegin ? 3 : 0;
                end = inBegin ? 103 : 0;
                break;
            case Call::Create:
                begin = inBegin ? v.hostCode : 0;
                end = inBegin ? 103 : 0;
                break;
            case Call::Write: {
                if (v.write == WriteFault::Short || run.firedEnd == 0) break;
                if (inAppend) {
                    append = v.hostCode;
                    end = persistent ? v.hostCode : 0;
                } else {
                    end = v.hostCode;
                }
                break;
            }
            case Call::Close:
                end = run.firedEnd > 0 ? v.hostCode : 0;
                break;
            case Call::Identify:
                // Only the look after the converter's call can hide its table.
                end = run.firedEnd > 0 && (persistent || nth == 2) ? 2 : 0;
                break;
            case Call::Load:
                end = run.firedInit > 0 && mode.commit ? 126 : 0;
                break;
            case Call::FindSymbol:
                // The first look-up is Tab_To_Mif; the second, the optional
                // TabToMifLastError, leaves a converter that works as well.
                end = run.firedInit > 0 && mode.commit && nth == 1 ? 127 : 0;
                break;
            case Call::Convert:
                end = run.firedEnd > 0 ? 2 : 0;
                break;
            default:
                // The converter's own calls, which the library never makes.
                break;
        }
        EXPECT_EQ(run.begin, begin);
        EXPECT_EQ(run.append, append);
        EXPECT_EQ(run.end, end);
    }

    // Checks one run; returns whether its fault fired.
    bool Check(const SweepCase &c, const Variant &v, bool persistent, int nth, EndMode mode,
               const Outcome &run) {
        // Codes, and the message of each.
        if (!c.anyCall) {
            ExpectCodes(c, v, persistent, nth, mode, run);
        } else {
            const std::set<int> documented = {0, 2, 3, 103, 126, 127, v.hostCode};
            EXPECT_TRUE(documented.count(run.begin)) << run.begin;
            EXPECT_TRUE(documented.count(run.append)) << run.append;
            EXPECT_TRUE(documented.count(run.end)) << run.end;
        }
        EXPECT_STREQ(run.message[0], MessageOf(run.begin));
        if (run.append != 0) {
            EXPECT_STREQ(run.message[1], MessageOf(run.append));
        }
        EXPECT_STREQ(run.message[2], MessageOf(run.end));

        // Nothing held: End released both files (the two open are the
        // bystander's); unloading gave back every descriptor and every byte.
        EXPECT_EQ(run.openAfterEnd, 2);
        EXPECT_EQ(run.handlesAfter, run.handlesBefore);
        EXPECT_EQ(run.allocatedAfter, run.allocatedBefore);

        // The export beside it was not touched by the fault.
        EXPECT_EQ(run.bystanderOpen, 0);
        EXPECT_EQ(run.bystanderWrites, 0);
        EXPECT_EQ(run.bystanderClose,
                  run.converterBound ? 0 : run.converterFound ? 127 : 126);
        EXPECT_TRUE(run.bystanderWhole);

        // The same library exports again once the fault is gone; a commit
        // needs the converter it bound at load.
        EXPECT_EQ(run.againBegin, 0);
        EXPECT_EQ(run.againAppend, 0);
        EXPECT_EQ(run.againEnd, run.converterBound ? 0 : run.converterFound ? 127 : 126);
        EXPECT_EQ(FileExists(Path("again.tab")), run.againEnd == 0);
        EXPECT_EQ(FileExists(Path("again.mif")), run.againEnd != 0);

        // What is left on disk.
        const bool closed =
            run.begin == 0 && (run.end == 0 || run.end == 2 || run.end == 126 || run.end == 127);
        const bool converted = FileExists(Target(".tab.calls"));
        const bool deleteFault = c.anyCall || c.call == Call::Delete;
        if (!closed) {
            // After a failed close nothing is converted and nothing deleted.
            EXPECT_FALSE(converted);
            EXPECT_EQ(run.deletions, 0);
        }
        if (mode.commit) {
            // A committed pair goes only once its table is there.
            EXPECT_EQ(run.deletionsWithoutTable, 0);
            if (run.end == 0) {
                EXPECT_TRUE(FileExists(Target(".tab")));
            }
        } else {
            EXPECT_FALSE(converted);
        }
        const bool removed = closed && run.end == 0 && (!mode.commit || mode.remove);
        const std::string expectedMif = reference_.Mif(run.appended);
        const std::string expectedMid = reference_.Mid(run.appended);
        for (const char *extension : {".mif", ".mid"}) {
            const std::string path = Target(extension);
            const std::string expected = extension[3] == 'f' ? expectedMif : expectedMid;
            if (removed) {
                // Left only where its deletion failed, and then complete.
                if (FileExists(path)) {
                    EXPECT_TRUE(deleteFault) << extension;
                    EXPECT_TRUE(ReadFileBytes(path) == expected) << extension;
                }
            } else if (run.begin != 0) {
                // Begin failed: no .mid, and at most an empty .mif, which
                // End closed.
                if (extension[3] == 'd') {
                    EXPECT_FALSE(FileExists(path));
                } else if (FileExists(path)) {
                    EXPECT_EQ(ReadFileBytes(path), "");
                }
            } else {
                // Kept: everything appended when it was closed, else the
                // beginning of it.
                EXPECT_TRUE(FileExists(path)) << extension;
                const std::string bytes = ReadFileBytes(path);
                if (closed) {
                    EXPECT_TRUE(bytes == expected) << extension << ": " << bytes.size() << " of "
                                                   << expected.size() << " bytes";
                } else {
                    EXPECT_TRUE(IsPrefix(bytes, expected)) << extension;
                }
            }
        }
        if (!removed && run.begin == 0 && closed) ExpectGdalReadsRecords(run.appended);
        for (const std::string &name : ListFolder(Folder())) {
            EXPECT_TRUE(name == "w.mif" || name == "w.mid" || name == "w.tab" ||
                        name == "w.tab.calls")
                << name;
        }
        return run.firedEnd > 0;
    }

    std::string Folder() const { return Path("new") + kSeparator + "sub"; }

    // Each distinct pair, as read by GDAL: the bytes match the clean run's,
    // so one reading of a prefix stands for all copies of it.
    void ExpectGdalReadsRecords(int records) {
#ifdef POINTWRIGHT_HAVE_GDAL_READER
        if (!gdalChecked_.insert(records).second) return;
        const GdalLayer layer = ReadWithGdal(Target(".mif"));
        ASSERT_TRUE(layer.opened) << layer.error;
        EXPECT_EQ(layer.error, "");
        ASSERT_EQ(layer.records.size(), static_cast<std::size_t>(records));
        if (records > 0) {
            const GdalRecord &last = layer.records.back();
            EXPECT_DOUBLE_EQ(last.x, 100 + (records - 1) / 1000.0);
            EXPECT_EQ(last.values[2], std::to_string(-(records - 1)));
        }
#else
        (void)records;
#endif
    }

    std::string target_;
    static inline Reference reference_;
    static inline std::set<int> gdalChecked_;
};

TEST_P(FaultSweep, EveryCallInTurn) {
    const SweepCase &c = GetParam();
    const auto started = std::chrono::steady_clock::now();
    SweepCount count;
    bool firedInAppend = false, firedInEnd = false;
    Sweep(
        c, kEndModes,
        [&](const FaultPlatform::Fault &fault, EndMode mode) { return RunFresh(fault, mode); },
        [&](const Variant &variant, bool persistent, int nth, EndMode mode, const Outcome &run) {
            const bool fired = Check(c, variant, persistent, nth, mode, run);
            if (run.append != 0) firedInAppend = true;
            if (run.firedEnd > run.firedAppend) firedInEnd = true;
            return fired;
        },
        count);
    if (::testing::Test::HasFailure()) return;
    if (c.call == Call::Write && !c.anyCall) {
        // Faults hit both the appends and the final flush.
        EXPECT_TRUE(firedInAppend);
        EXPECT_TRUE(firedInEnd);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[  sweep   ] %s: %d runs (%d repeated) in %.2f s\n", c.name,
                count.fresh + count.repeated, count.repeated, seconds);
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                             return std::string(info.param.name);
                         });

// An export with options of its own, swept the same way: the clause with
// Bounds and the charset (Shift-JIS, whose characters end in "\" and whose
// half-width katakana stand alone) on every record, a point outside the
// Bounds now and then, under each way a call can fail at each call in turn.
// After each run: only documented codes, the refusals of the clean run
// and no others, nothing held open or allocated, and files that hold what
// was written, whole once closed.
class OptionsFaultSweep : public ExportTest {
protected:
    static constexpr int kRecords = 4000;
    static constexpr const char *kClause = "NonEarth Units \"m\" Bounds (0, 0) (100000, 1000)";

    struct Run {
        int open = -1, record = 0, close = -1;
        int written = 0, refused = 0;
        bool refusedRight = true;        // every 87 a point outside, with its reason
        bool badOptionsTouched = false;  // a refused Open made a call
        char message[3][128] = {};       // after Open, the failing record, Close
        int firedOpen = 0, fired = 0;
        int openAfterClose = 0;
        int handlesBefore = 0, handlesAfter = 0;
        std::int64_t allocatedBefore = 0, allocatedAfter = 0;
    };

    static bool Outside(int i) { return i % 97 == 5; }

    Run RunOnce(const FaultPlatform::Fault &fault, bool commit) {
        ResetFolder();
        FaultPlatform os;
        os.converterFile = kRecordingConverter;
        const std::string target = Path("grid") + kSeparator + "w";
        static const TColumn columns[] = {{"\x95\x5C(m)", PW_COLUMN_CHAR, 40},
                                          {"N", PW_COLUMN_INTEGER, 0}};
        TExportOptions options{};
        options.Size = sizeof options;
        options.Charset = "WindowsJapanese";
        options.CoordSys = kClause;
        options.SymbolShape = 40;
        options.SymbolSize = 10;

        Run run;
        run.handlesBefore = OpenHandleCount();
        run.allocatedBefore = AllocatedBytes();
        os.Arm(fault);
        LibraryInitialize(os);
        TExport *handle = nullptr;
        // Refused options make no call of the platform, fault or not.
        const auto calls = [&] {
            int sum = 0;
            for (int k = 0; k < FaultPlatform::kCallKinds; ++k) {
                sum += os.Count(static_cast<Call>(k));
            }
            return sum;
        };
        const int before = calls();
        for (const char *clause : {"NonEarth Units \"m\"", "Earth Projection 8, 9998"}) {
            TExportOptions bad = options;
            bad.CoordSys = clause;
            run.badOptionsTouched |=
                ExportToMapInfoOpenEx(target.c_str(), columns, 2, &bad, &handle) != 87;
            bad = options;
            bad.Charset = "UTF-8";
            run.badOptionsTouched |=
                ExportToMapInfoOpenEx(target.c_str(), columns, 2, &bad, &handle) != 87;
        }
        run.badOptionsTouched |= calls() != before;
        run.open = ExportToMapInfoOpenEx(target.c_str(), columns, 2, &options, &handle);
        ExportToMapInfoThreadError(run.message[0], sizeof run.message[0]);
        run.firedOpen = os.Fired();
        if (run.open == 0) {
            // 表 (its trail byte "\"), half-width ｱｲ, then ASCII: cut at 40.
            const char *const texts[] = {"\x95\x5C\xB1\xB2 a reasonably long value, cut at forty",
                                         nullptr};
            for (int i = 0; i < kRecords; ++i) {
                const TMapPoint point{i * 20.0, Outside(i) ? 1000.5 : i % 1000};
                const double numbers[] = {0, static_cast<double>(i)};
                const int code = ExportToMapInfoWrite(handle, &point, i * 977u, numbers, texts);
                if (code == 87) {
                    char message[128];
                    ExportToMapInfoThreadError(message, sizeof message);
                    run.refusedRight = run.refusedRight && Outside(i) &&
                                       std::strstr(message, "is outside the Bounds") != nullptr;
                    ++run.refused;
                    continue;
                }
                if (code != 0) {
                    run.record = code;
                    ExportToMapInfoThreadError(run.message[1], sizeof run.message[1]);
                    break;
                }
                run.refusedRight = run.refusedRight && !Outside(i);
                ++run.written;
            }
            run.close = ExportToMapInfoClose(handle, commit, 0);
            ExportToMapInfoThreadError(run.message[2], sizeof run.message[2]);
        }
        run.fired = os.Fired();
        run.openAfterClose = os.OpenFiles();
        os.Disarm();
        LibraryFinalize(false);
        run.allocatedAfter = AllocatedBytes();
        run.handlesAfter = OpenHandleCount();
        return run;
    }

    std::string Target(const char *extension) const {
        return Path("grid") + kSeparator + "w" + extension;
    }
};

TEST_F(OptionsFaultSweep, EveryCallInTurn) {
    LibraryFinalize(false);
    loaded_ = false;
    // The clean run: every record but those outside the Bounds.
    const Run clean = RunOnce(FaultPlatform::Fault{}, true);
    ASSERT_EQ(clean.open, 0) << clean.message[0];
    ASSERT_EQ(clean.close, 0) << clean.message[2];
    ASSERT_TRUE(clean.refusedRight);
    ASSERT_EQ(clean.written + clean.refused, kRecords);
    Reference reference;
    reference.mif = ReadFileBytes(Target(".mif"));
    reference.mid = ReadFileBytes(Target(".mid"));
    ASSERT_NE(reference.mif.find("CoordSys " + std::string(kClause) + "\r\n"), std::string::npos);
    ASSERT_NE(reference.mif.find("  \x95\x5Cm Char(40)\r\n"), std::string::npos);
    ASSERT_NE(reference.mif.find("  Symbol (40, 0, 10)\r\n"), std::string::npos);
    ASSERT_GT(reference.mid.size(), 2 * 65536u);
    std::size_t at = reference.mif.find("\r\nData\r\n") + 8;
    reference.mifEnd.push_back(at);
    while (at < reference.mif.size()) {
        at = reference.mif.find("\r\n", reference.mif.find("\r\n", at) + 2) + 2;
        reference.mifEnd.push_back(at);
    }
    reference.midEnd.push_back(0);
    for (at = 0; at < reference.mid.size();) {
        at = reference.mid.find("\r\n", at) + 2;
        reference.midEnd.push_back(at);
    }
    ASSERT_EQ(reference.midEnd.size(), clean.written + 1u);
    ASSERT_EQ(reference.mifEnd.size(), clean.written + 1u);

    const SweepCase cases[] = {
        Case("Create", Call::Create, kCodes),
        Case("Write", Call::Write, kWrites),
        Case("Close", Call::Close, kCodes),
        Case("FolderCreation", Call::CreateDirectory, kNoCode),
        Case("AnyCall", Call::Create, kAnyCall, true),
    };
    const bool ends[] = {true, false};
    SweepCount count;
    for (const SweepCase &c : cases) {
        Sweep(
            c, ends,
            [&](const FaultPlatform::Fault &fault, bool commit) { return RunOnce(fault, commit); },
            [&](const Variant &variant, bool, int, bool commit, const Run &run) {
                const std::set<int> documented = {0, 2, 3, 126, 127, variant.hostCode};
                EXPECT_TRUE(documented.count(run.open)) << run.open;
                EXPECT_TRUE(documented.count(run.record)) << run.record;
                EXPECT_STREQ(run.message[0], MessageOf(run.open));
                if (run.record != 0) {
                    EXPECT_STREQ(run.message[1], MessageOf(run.record));
                }
                if (run.open == 0) {
                    EXPECT_TRUE(documented.count(run.close)) << run.close;
                    EXPECT_STREQ(run.message[2], MessageOf(run.close));
                }
                // The refusals are the Bounds' alone, fault or not.
                EXPECT_TRUE(run.refusedRight);
                EXPECT_FALSE(run.badOptionsTouched);
                EXPECT_EQ(run.openAfterClose, 0);
                EXPECT_EQ(run.allocatedAfter, run.allocatedBefore);
                EXPECT_EQ(run.handlesAfter, run.handlesBefore);

                const bool closed = run.open == 0 && (run.close == 0 || run.close == 2 ||
                                                      run.close == 126 || run.close == 127);
                for (const bool mif : {true, false}) {
                    const std::string path = Target(mif ? ".mif" : ".mid");
                    const std::string expected =
                        mif ? reference.Mif(run.written) : reference.Mid(run.written);
                    if (run.open != 0) {
                        // Open failed: at most an empty .mif.
                        if (FileExists(path)) {
                            EXPECT_TRUE(mif);
                            EXPECT_EQ(ReadFileBytes(path), "");
                        }
                    } else if (closed && !commit && run.close == 0) {
                        // Left only where its deletion failed, and
                        // then whole.
                        if (FileExists(path)) {
                            EXPECT_TRUE(c.anyCall) << path;
                            EXPECT_TRUE(ReadFileBytes(path) == expected) << path;
                        }
                    } else if (closed) {
                        EXPECT_TRUE(ReadFileBytes(path) == expected)
                            << path << ": " << ReadFileBytes(path).size() << " of "
                            << expected.size() << " bytes";
                    } else {
                        EXPECT_TRUE(IsPrefix(ReadFileBytes(path), expected)) << path;
                    }
                }
                return run.fired != 0;
            },
            count);
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("[  sweep   ] options: %d runs\n", count.fresh);
}

// An export through a UTF-16 name in two folders that do not exist yet,
// committed by the recording converter with Tab_To_MifW (on Linux, UTF-8
// names through Tab_To_Mif), with
// each call that takes the name failing in turn: the folder test and
// creation, the files' creation, the table's identity before and after
// the converter, the converter's call, the deletion of the pair. After
// each run: documented codes, nothing held open or allocated, the pair
// whole where it is kept, a table wherever the commit succeeded, and no
// pair deleted before its table was there.
class WideNameFaultSweep : public ExportTest {
protected:
    static constexpr int kRecords = 20;

    struct Run {
        int open = -1, close = -1;
        char message[2][128] = {};  // after Open, Close
        int fired = 0;
        int openAfterClose = 0;
        int deletionsWithoutTable = 0;
        int handlesBefore = 0, handlesAfter = 0;
        std::int64_t allocatedBefore = 0, allocatedAfter = 0;
        int counts[FaultPlatform::kCallKinds] = {};
    };

    // "Ελλάδα/ქართ/w" below the test's folder, in UTF-8 and in UTF-16.
    std::string Utf8Target(const char *extension) const {
        return Path("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1") + kSeparator +
               "\xE1\x83\xA5\xE1\x83\x90\xE1\x83\xA0\xE1\x83\x97" + kSeparator + "w" + extension;
    }
    std::u16string WideTarget() const {
        return std::u16string(folder_.begin(), folder_.end()) + char16_t(kSeparator) +
               u"\u0395\u03BB\u03BB\u03AC\u03B4\u03B1" + char16_t(kSeparator) +
               u"\u10E5\u10D0\u10E0\u10D7" + char16_t(kSeparator) + u"w.txt";
    }

    Run RunOnce(const FaultPlatform::Fault &fault, EndMode mode) {
        ResetFolder();
        FaultPlatform os;
        os.converterFile = kWideRecordingConverter;
        const std::u16string target = WideTarget();
        const TColumn columns[] = {{"Name", PW_COLUMN_CHAR, 8}, {"N", PW_COLUMN_INTEGER, 0}};

        Run run;
        run.handlesBefore = OpenHandleCount();
        run.allocatedBefore = AllocatedBytes();
        os.Arm(fault);
        LibraryInitialize(os);
        TExport *handle = nullptr;
        run.open = ExportToMapInfoOpenExW(reinterpret_cast<const PW_WCHAR *>(target.c_str()),
                                          columns, 2, nullptr, &handle);
        ExportToMapInfoThreadError(run.message[0], sizeof run.message[0]);
        if (run.open == 0) {
            const char *const texts[] = {"wide", nullptr};
            for (int i = 0; i < kRecords; ++i) {
                const TMapPoint point{i * 0.5, i * 0.25};
                const double numbers[] = {0, static_cast<double>(i)};
                EXPECT_EQ(ExportToMapInfoWrite(handle, &point, 0, numbers, texts), 0);
            }
            run.close = ExportToMapInfoClose(handle, mode.commit, mode.remove);
            ExportToMapInfoThreadError(run.message[1], sizeof run.message[1]);
        }
        run.fired = os.Fired();
        run.openAfterClose = os.OpenFiles();
        run.deletionsWithoutTable = os.deletionsWithoutTable;
        for (int k = 0; k < FaultPlatform::kCallKinds; ++k) {
            run.counts[k] = os.Count(static_cast<Call>(k));
        }
        os.Disarm();
        LibraryFinalize(false);
        run.allocatedAfter = AllocatedBytes();
        run.handlesAfter = OpenHandleCount();
        return run;
    }
};

TEST_F(WideNameFaultSweep, EveryCallOfTheNameInTurn) {
    LibraryFinalize(false);
    loaded_ = false;
    const Run clean = RunOnce(FaultPlatform::Fault{}, {1, 1});
    ASSERT_EQ(clean.open, 0) << clean.message[0];
    ASSERT_EQ(clean.close, 0) << clean.message[1];
    // Every kind of call swept here is one the export makes by its name.
    for (const Call call : {Call::DirectoryExists, Call::CreateDirectory, Call::Create,
                            Call::Delete, Call::Identify, Call::Convert}) {
        EXPECT_GT(clean.counts[static_cast<int>(call)], 0) << static_cast<int>(call);
    }
    ASSERT_TRUE(FileExistsUtf8(Utf8Target(".tab")));
    RunOnce(FaultPlatform::Fault{}, {1, 0});
    Reference reference;
    reference.mif = ReadFileBytesUtf8(Utf8Target(".mif"));
    reference.mid = ReadFileBytesUtf8(Utf8Target(".mid"));
    ASSERT_FALSE(reference.mid.empty());

    const SweepCase cases[] = {
        Case("FolderTest", Call::DirectoryExists, kNoCode),
        Case("FolderCreation", Call::CreateDirectory, kNoCode),
        Case("Create", Call::Create, kCodes),
        Case("Delete", Call::Delete, kNoCode),
        Case("Identify", Call::Identify, kNoCode),
        Case("ConverterCall", Call::Convert, kNoCode),
        Case("AnyCall", Call::Create, kAnyCall, true),
    };
    const EndMode modes[] = {{1, 1}, {1, 0}, {0, 0}};
    SweepCount count;
    for (const SweepCase &c : cases) {
        Sweep(
            c, modes,
            [&](const FaultPlatform::Fault &fault, EndMode mode) { return RunOnce(fault, mode); },
            [&](const Variant &variant, bool, int, EndMode mode, const Run &run) {
                const std::set<int> documented = {0, 2, 3, variant.hostCode};
                EXPECT_TRUE(documented.count(run.open)) << run.open;
                EXPECT_STREQ(run.message[0], MessageOf(run.open));
                if (run.open == 0) {
                    EXPECT_TRUE(documented.count(run.close)) << run.close;
                    EXPECT_STREQ(run.message[1], MessageOf(run.close));
                }
                EXPECT_EQ(run.openAfterClose, 0);
                EXPECT_EQ(run.allocatedAfter, run.allocatedBefore);
                EXPECT_EQ(run.handlesAfter, run.handlesBefore);
                if (mode.commit) {
                    EXPECT_EQ(run.deletionsWithoutTable, 0);
                }
                if (run.open == 0 && run.close == 0 && mode.commit) {
                    EXPECT_TRUE(FileExistsUtf8(Utf8Target(".tab")));
                }
                const bool removed =
                    run.open == 0 && run.close == 0 && (!mode.commit || mode.remove);
                const bool closed = run.open == 0 && (run.close == 0 || run.close == 2);
                for (const bool mif : {true, false}) {
                    const std::string path = Utf8Target(mif ? ".mif" : ".mid");
                    const std::string &expected = mif ? reference.mif : reference.mid;
                    const bool exists = FileExistsUtf8(path);
                    if (run.open != 0) {
                        // Open failed: at most an empty .mif.
                        if (exists) {
                            EXPECT_TRUE(mif);
                            EXPECT_EQ(ReadFileBytesUtf8(path), "");
                        }
                    } else if (removed) {
                        // Left only where its deletion failed, and
                        // then whole.
                        if (exists) {
                            EXPECT_TRUE(c.anyCall || c.call == Call::Delete) << path;
                            EXPECT_TRUE(ReadFileBytesUtf8(path) == expected) << path;
                        }
                    } else if (closed) {
                        EXPECT_TRUE(ReadFileBytesUtf8(path) == expected) << path;
                    } else {
                        EXPECT_TRUE(IsPrefix(ReadFileBytesUtf8(path), expected)) << path;
                    }
                }
                return run.fired != 0;
            },
            count);
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("[  sweep   ] wide names: %d runs\n", count.fresh);
}

}  // namespace
}  // namespace pointwright::testing
