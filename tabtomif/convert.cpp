#include "tabtomif/convert.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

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

// Opens the .mid beside the .mif: its extension in the .mif's case first,
// then in the other, as readers look for it.
LineReader OpenRows(FileSystem &files, const std::string &mifPath) {
    const std::string stem = mifPath.substr(0, mifPath.size() - 4);
    const bool upper = mifPath.compare(mifPath.size() - 4, 4, ".MIF") == 0;
    const std::string first = stem + (upper ? ".MID" : ".mid");
    const std::string second = stem + (upper ? ".mid" : ".MID");
    if (!files.Exists(first) && files.Exists(second)) return LineReader(files, second, ".mid");
    return LineReader(files, first, ".mid");
}

void Convert(FileSystem &files, const std::string &mifPath, const std::string &tabPath,
             const Limits &limits) {
    TablePath target;
    if (!EndsWithAsciiNoCase(mifPath, ".mif") || mifPath.size() <= 4)
        Fail(kInvalidParameter, "the pair's name does not end in .mif");
    if (!TablePath::Parse(tabPath, files, target))
        Fail(kInvalidParameter, "the table's name does not end in .tab");

    PairHeader header;
    PointSet points(static_cast<std::size_t>(
        std::min<std::uint64_t>(limits.records - 1, PointSet::kMaxRecords)));
    {
        LineReader mif(files, mifPath, ".mif");
        ReadHeader(mif, header);
        ReadPoints(mif, points);
    }
    const TableLayout layout(header);
    if (points.DistinctSymbols() > PointSet::kMaxSymbols)
        Fail(kInvalidData, (points.DistinctSymbols() >= 65536
                                ? std::string("65536 or more")
                                : std::to_string(points.DistinctSymbols())) +
                               " distinct symbols, a table holds at most 255");
    const std::uint64_t records = points.Count();
    const MapPlan plan = PlanMap(records, points.Symbols().size());
    if (plan.Bytes() >= limits.fileBytes)
        Fail(kFileTooLarge, "the .map would reach " + Bytes(limits.fileBytes) +
                                ", which its offsets cannot pass");
    const std::uint64_t datBytes =
        32 * (layout.ValueCount() + 2) + 1 + records * layout.RecordSize() + 1;
    if (datBytes >= limits.fileBytes)
        Fail(kFileTooLarge, "the .dat would reach " + Bytes(limits.fileBytes) +
                                ", which its offsets cannot pass");

    StagingFolder staging(files, target);
    {
        FileWriter dat(files, staging.NewFile(".dat"), ".dat");
        dat.Write(layout.DatHeader(static_cast<std::uint32_t>(records)));
        LineReader mid = OpenRows(files, mifPath);
        RowSplitter splitter(header.delimiter);
        std::vector<std::string_view> values;
        std::string_view line;
        std::uint64_t rows = 0;
        const std::size_t expected = layout.ValueCount();
        while (mid.Next(line)) {
            if (++rows > records)
                Fail(kInvalidData, "the .mid has more rows than the .mif's " +
                                       std::to_string(records) + " points");
            const char *problem = nullptr;
            if (expected == 0) {
                for (const char c : line)
                    if (c != ' ' && c != '\t')
                        Fail(kInvalidData, "row " + std::to_string(rows) +
                                               " of the .mid holds values, the .mif declares no "
                                               "columns");
                values.clear();
            } else if (!splitter.Split(line, values, &problem)) {
                Fail(kInvalidData, "row " + std::to_string(rows) + " of the .mid: " + problem);
            } else if (values.size() != expected) {
                Fail(kInvalidData, "row " + std::to_string(rows) + " of the .mid has " +
                                       std::to_string(values.size()) + " values, the .mif " +
                                       std::to_string(expected) + " columns");
            }
            layout.EncodeRecord(values, dat.Reserve(layout.RecordSize()), rows);
        }
        if (rows < records)
            Fail(kInvalidData, "the .mid has " + std::to_string(rows) + " rows, the .mif " +
                                   std::to_string(records) + " points");
        if (records > 0) dat.Write("\x1A", 1);
        dat.Finish();
    }
    {
        FileWriter map(files, staging.NewFile(".map"), ".map");
        FileWriter id(files, staging.NewFile(".id"), ".id");
        WriteMapAndId(points, header.datum, plan, map, id);
        map.Finish();
        id.Finish();
    }
    {
        FileWriter tab(files, staging.NewFile(".tab"), ".tab");
        tab.Write(layout.TabText());
        tab.Finish();
    }
    staging.MoveIntoPlace();
}

}  // namespace

Failure ConvertPair(FileSystem &files, const char *mifPath, const char *tabPath,
                    const Limits &limits) noexcept {
    try {
        if (!mifPath || !tabPath) return {kInvalidParameter, "a path is null"};
        Convert(files, mifPath, tabPath, limits);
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
