#include "tabtomif/convert.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "tabtomif/ascii.h"
#include "tabtomif/files.h"
#include "tabtomif/interchange.h"
#include "tabtomif/map_file.h"
#include "tabtomif/staging.h"
#include "tabtomif/table_files.h"

namespace pointwright::tabtomif {
namespace {

// "2 GiB", "64 KiB", "1000 bytes".
std::string Bytes(std::uint64_t size) {
    const char *units[] = {"bytes", "KiB", "MiB", "GiB"};
    int unit = 0;
    while (unit < 3 && size >= 1024 && size % 1024 == 0) size /= 1024, ++unit;
    return std::to_string(size) + " " + units[unit];
}

bool Exists(const Files &files, const std::string &path) {
    return files.os.Exists(files.names, path.c_str());
}

// Opens the .mid beside the .mif: its extension in the .mif's case first,
// then in the other, as readers look for it.
LineReader OpenRows(const Files &files, const std::string &mifPath) {
    const std::string stem = mifPath.substr(0, mifPath.size() - 4);
    const bool upper = mifPath.compare(mifPath.size() - 4, 4, ".MIF") == 0;
    const std::string first = stem + (upper ? ".MID" : ".mid");
    const std::string second = stem + (upper ? ".mid" : ".MID");
    if (!Exists(files, first) && Exists(files, second)) return LineReader(files, second, ".mid");
    return LineReader(files, first, ".mid");
}

// The .mid's rows into the .dat's records: all of them, counted, while the
// .mif is read elsewhere; the record count in the header is put right by
// the caller once both files are read.
struct RecordsOutcome {
    std::uint64_t rows = 0;
    std::exception_ptr error;
};

void WriteRecords(const Files &files, const std::string &mifPath, const PairHeader &header,
                  const TableLayout &layout, const Limits &limits, FileWriter &dat,
                  const std::atomic<bool> &cancelled, RecordsOutcome &outcome) {
    try {
        dat.Write(layout.DatHeader(0));
        LineReader mid = OpenRows(files, mifPath);
        RowSplitter splitter(header.delimiter);
        std::vector<std::string_view> values;
        std::string_view line;
        std::uint64_t &rows = outcome.rows;
        const std::size_t columns = layout.ValueCount();
        while (mid.Next(line)) {
            if (cancelled.load(std::memory_order_relaxed)) return;
            ++rows;
            const char *problem = nullptr;
            if (!splitter.Split(line, values, &problem))
                Fail(kInvalidData, "row " + std::to_string(rows) + " of the .mid: " + problem);
            // The classic entry points write as many values as the host
            // hands over, whatever the pair declares. A column after the
            // row's last value gets none, as an empty field of its kind;
            // values after the last column belong to no column, and no
            // reader of the pair shows them.
            values.resize(columns, std::string_view(""));
            layout.EncodeRecord(values, dat.Reserve(layout.RecordSize()), rows);
            if (dat.Size() + 1 >= limits.fileBytes)
                Fail(kFileTooLarge, "the .dat would reach " + Bytes(limits.fileBytes) +
                                        ", which its offsets cannot pass");
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
}

// Runs WriteRecords on a thread of its own, or in place when parallel is
// off, and waits for it however the caller's part ends.
class RecordsWriter {
public:
    RecordsWriter(bool parallel, std::function<void(const std::atomic<bool> &)> work)
        : work_(std::move(work)) {
        if (parallel) {
            thread_ = std::make_unique<platform::Thread>([this] { work_(cancelled_); });
        } else {
            work_(cancelled_);
        }
    }
    ~RecordsWriter() {
        cancelled_ = true;
        Join();
    }
    void Join() {
        if (thread_) thread_->Join();
    }

private:
    std::function<void(const std::atomic<bool> &)> work_;
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<platform::Thread> thread_;
};

void Convert(const Files &files, const std::string &mifPath, const std::string &tabPath,
             const Limits &limits) {
    TablePath target;
    if (!EndsWithAsciiNoCase(mifPath, ".mif") || mifPath.size() <= 4)
        Fail(kInvalidParameter, "the pair's name does not end in .mif");
    if (!TablePath::Parse(tabPath, files, target))
        Fail(kInvalidParameter, "the table's name does not end in .tab");
    target.RefuseFolders(files);

    PairHeader header;
    PointSet points(static_cast<std::size_t>(
        std::min<std::uint64_t>(limits.records - 1, PointSet::kMaxRecords)));
    LineReader mif(files, mifPath, ".mif");
    ReadHeader(mif, header);
    const TableLayout layout(header);

    // The records (from the .mid) and the objects (from the .mif) go to
    // files of their own: the two are read and written side by side.
    StagingFolder staging(files, target);
    FileWriter dat(files, staging.NewFile(".dat"), ".dat");
    RecordsOutcome records;
    {
        RecordsWriter writer(limits.parallel, [&](const std::atomic<bool> &cancelled) {
            WriteRecords(files, mifPath, header, layout, limits, dat, cancelled, records);
        });
        ReadPoints(mif, points);
        if (points.DistinctSymbols() > PointSet::kMaxSymbols)
            Fail(kInvalidData, (points.DistinctSymbols() >= 65536
                                    ? std::string("65536 or more")
                                    : std::to_string(points.DistinctSymbols())) +
                                   " distinct symbols, a table holds at most 255");
        const MapPlan plan = PlanMap(points.Count(), points.Symbols().size());
        if (plan.Bytes() >= limits.fileBytes)
            Fail(kFileTooLarge, "the .map would reach " + Bytes(limits.fileBytes) +
                                    ", which its offsets cannot pass");
        FileWriter map(files, staging.NewFile(".map"), ".map");
        FileWriter id(files, staging.NewFile(".id"), ".id");
        WriteMapAndId(points, header.coordSys, plan, map, id);
        map.Finish();
        id.Finish();
        writer.Join();
    }
    if (records.error) std::rethrow_exception(records.error);
    const std::uint64_t count = points.Count();
    if (records.rows > count)
        Fail(kInvalidData, "the .mid has more rows than the .mif's " + std::to_string(count) +
                               " points");
    if (records.rows < count)
        Fail(kInvalidData, "the .mid has " + std::to_string(records.rows) + " rows, the .mif " +
                               std::to_string(count) + " points");
    const std::string header32 = layout.DatHeader(static_cast<std::uint32_t>(count)).substr(0, 8);
    dat.Patch(0, header32.data(), header32.size());
    if (count > 0) dat.Write("\x1A", 1);
    dat.Finish();
    {
        FileWriter tab(files, staging.NewFile(".tab"), ".tab");
        tab.Write(layout.TabText());
        tab.Finish();
    }
    staging.MoveIntoPlace();
}

}  // namespace

Failure ConvertPair(Platform &os, const char *mifPath, const char *tabPath, const Limits &limits,
                    NameCoding names) noexcept {
    try {
        if (!mifPath || !tabPath) return {kInvalidParameter, "a path is null"};
        Convert(Files{os, names}, mifPath, tabPath, limits);
        return {};
    } catch (const ConversionError &error) {
        return error.failure();
    } catch (const std::bad_alloc &) {
        return {kNotEnoughMemory, "not enough memory"};
    } catch (...) {
        return {kGeneralFailure, "the conversion failed"};
    }
}

}  // namespace pointwright::tabtomif
